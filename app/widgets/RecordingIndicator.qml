import QtQuick
import Quendal

// The top bar's recording indicator. It takes no room while nothing is recorded; a placeholder
// until the download manager reports its transfers.
Item {
    id: indicator
    objectName: "recordingIndicator"

    property int activeCount: 0
    signal tap()

    visible: activeCount > 0
    width: visible ? 44 : 0
    height: visible ? 44 : 0
}
