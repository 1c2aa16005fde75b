import QtQuick
import Quendal

// The rating, year, optional runtime and the first two genres; shown once IMDb data is known.
Row {
    id: metaLine
    required property DetailScreenState detail
    property int genreCount: 2
    property string genreJoin: ", "
    property bool withRuntime: false
    spacing: 10
    visible: metaLine.detail.hasImdb
    Text {
        visible: metaLine.detail.ratingStr.length > 0
        text: "★ " + metaLine.detail.ratingStr
        textFormat: Text.PlainText
        color: "#FFC107"
        font.family: AppTheme.fontFamily
        font.pixelSize: 13
        font.bold: true
    }
    Text {
        visible: text.length > 0
        text: metaLine.detail.yearStr
        textFormat: Text.PlainText
        color: AppTheme.fieldLabel
        font.family: AppTheme.fontFamily
        font.pixelSize: 13
    }
    Text {
        visible: parent.withRuntime && text.length > 0
        text: metaLine.detail.runtimeStr
        textFormat: Text.PlainText
        color: AppTheme.fieldLabel
        font.family: AppTheme.fontFamily
        font.pixelSize: 13
    }
    Text {
        visible: parent.genreCount === 2 && text.length > 0
        text: BidiText.logical(metaLine.detail.genres.slice(0, 2).join(", "))
        textFormat: Text.PlainText
        color: AppTheme.fieldLabel
        font.family: AppTheme.fontFamily
        font.pixelSize: 13
    }
}
