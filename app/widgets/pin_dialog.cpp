/*
 * Decides whether a category may open. The parental service rules on it, and only a needed PIN
 * leads to the dialog, whose text goes back to the service for the check. A refusal, a cancelled
 * dialog or a vanished screen ends in false.
 */
#include "pin_dialog.h"

#include "services/ui/screen_urls.h"
#include "services/ui/ui_host.h"
#include "services/user/parental_service.h"

using namespace std::chrono_literals;

namespace pin_dialog {

QUrl dialogUrl() { return QUrl(screen_url::kPinDialog); }

QString kidsRefusalText() { return QStringLiteral("This content is not available for kids profiles."); }

QCoro::Task<bool> checkParentalAccess(QPointer<QObject> screen, QString categoryId, bool isKidsProfile)
{
    const ParentalAccess access = co_await ParentalService::accessFor(categoryId, isKidsProfile);
    switch (access) {
    case ParentalAccess::allowed: co_return true;
    case ParentalAccess::refusedForKids:
        if (screen)
            UiHost::showSnackBar(kidsRefusalText(), 4s);
        co_return false;
    case ParentalAccess::needsPin:
        // The screen may have been destroyed during the wait for the ruling.
        if (!screen)
            co_return false;
        co_return co_await showPinDialog(screen);
    }
    co_return false;
}

QCoro::Task<bool> showPinDialog(QPointer<QObject> screen)
{
    if (!screen)
        co_return false;
    // The dialog finishes with the typed text for a check, or with nothing for Cancel and back.
    const QVariant answer = co_await UiHost::showDialog(dialogUrl(), {}, false);
    // An empty text is still a QString and goes to the check; Cancel gives no string.
    if (answer.typeId() != QMetaType::QString)
        co_return false;
    co_return co_await ParentalService::verifyPin(answer.toString());
}

} // namespace pin_dialog
