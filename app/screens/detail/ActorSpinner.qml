import QtQuick
import Quendal

// Shown while an actor's titles are looked up; dismissing it does not stop the look-up.
Item {
    id: root
    objectName: "actorSpinner"
    signal finished(var result)
    width: 80
    height: 80
    LoadingSpinner {
        anchors.centerIn: parent
        width: 44
        height: 44
        running: true
    }
}
