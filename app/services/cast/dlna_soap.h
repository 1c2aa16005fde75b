// The AVTransport wire: SOAP envelopes, the DIDL-Lite item, time texts and the two answers read.
#pragma once

#include "dlna_service.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

namespace dlna_soap {

QString esc(const QString& text); // & < > " only, in that order
QString relTime(double seconds);  // H:MM:SS, the fraction dropped
QString didl(const QString& title, const QString& relayUrl, const QString& mimeType);

// The action elements, exactly as sent.
QString stopAction();
QString playAction();
QString pauseAction();
QString positionInfoAction();
QString transportInfoAction();
QString seekAction(double seconds);
QString setUriAction(const QString& relayUrl, const QString& didlText);

QByteArray envelope(const QString& actionElement);

// Posts the action to the renderer's control URL (8 s for the whole exchange); the answer's text
// on 200, else an error ("TV rejected <action> (HTTP <status>)").
QCoro::Task<QString> call(DlnaDevice renderer, QString action, QString actionElement);

std::optional<qint64> parsePosition(const QString& response); // first <RelTime>H:M:S, in seconds
QString parseTransportState(const QString& response);          // "" when absent

} // namespace dlna_soap
