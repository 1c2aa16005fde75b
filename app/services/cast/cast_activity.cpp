#include "cast_activity.h"

#include "cast_service.h"
#include "dlna_service.h"

CastActivity* CastActivity::instance()
{
    static auto* a = new CastActivity;
    return a;
}

bool CastActivity::active() { return CastService::session().has_value() || DlnaService::device().has_value(); }

void CastActivity::notify()
{
    // From the event loop: the change may come from deep inside a stop or a failing cast.
    QMetaObject::invokeMethod(
        instance(),
        [] {
            if (instance()->settingUp_ == 0)
                Q_EMIT instance()->changed();
        },
        Qt::QueuedConnection);
}

CastActivity::SettingUp::SettingUp() { ++instance()->settingUp_; }

CastActivity::SettingUp::~SettingUp()
{
    --instance()->settingUp_;
    notify();
}
