// Reminders shown as desktop notifications (org.freedesktop.Notifications) while the app runs.
#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QString>

enum class ReminderKind { resume, expiry, programme };

// A reminder waits for a wall-clock deadline (checked again after a suspend) and is lost when
// the app quits. Nothing cancels a reminder: the same item scheduled twice fires twice, and a
// shown notification replaces the one shown before under the same kind and id.
class NotificationService {
public:
    // Connects to the notification server on the first call; a failure propagates and the next
    // call tries again.
    static QCoro::Task<> init();

    static QCoro::Task<> scheduleResumeReminder(qint64 durationMs, qint64 positionMs, QString title);
    static QCoro::Task<> scheduleExpiryReminder(QDateTime expiresAt, QString title);
    static QCoro::Task<> scheduleEpgReminder(QString channelName, int id, QString programmeTitle, QDateTime start);

    // Whether a reminder of that kind and id is waiting (the guide shows its bell from this).
    static bool isScheduled(ReminderKind kind, int id);

    static int resumeId(const QString& title); // 50,000 + (h mod 100,000)
    static int expiryId(const QString& title); // 100,000 + (h mod 100,000)

    // Drops every pending reminder and the connection state (tests).
    static void resetForTest();
};
