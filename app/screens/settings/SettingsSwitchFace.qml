import QtQuick
import Quendal

// A switch as the settings rows draw it: the accent colour with the knob at the end while on.
Rectangle {
    property bool on: false

    width: 44
    height: 24
    radius: 12
    color: on ? AppTheme.primary : "#33FFFFFF"
    Rectangle {
        width: 18
        height: 18
        radius: 9
        y: 3
        x: parent.on !== AppLocale.rightToLeft ? parent.width - width - 3 : 3
        color: parent.on ? AppTheme.onPrimary : "#E0E0EA"
        Behavior on x { NumberAnimation { duration: 120 } }
    }
}
