pragma Singleton
import QtQml
import Quendal

// UI texts for bindings: tr() reads AppLocale.revision, so every binding that shows a text looked
// up here is evaluated again when the language changes.
QtObject {
    function tr(key, params) {
        return AppLocale.revision >= 0 ? AppLocale.lookup(key, params === undefined ? null : params) : key
    }
}
