import QtQuick
import Quendal

// The tag line; activatable only when a rating is known.
TVFocusable {
    id: line
    required property DetailScreenState detail
    readonly property bool activatable: line.detail.warnings.activatable === true
    objectName: "warningLine"
    visible: line.detail.warnings.kind !== "none"
    activeFocusOnTab: activatable
    enabled: activatable
    borderRadius: 6
    implicitHeight: tags.implicitHeight
    onTap: if (activatable) line.detail.showFullAdvisory()
    ContentWarningTags {
        id: tags
        width: line.width
        warnings: line.detail.warnings
    }
}
