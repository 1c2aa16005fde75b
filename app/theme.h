// The app's one dark theme and the shared decorations screens reuse (above all the focus glow).
#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QtQml/qqmlregistration.h>

// One shadow or glow. theme.cpp fills it by position, so the field order matters: the glow is a
// colour, offset (0, 0), blur 24 and spread -2. The properties let QML read single parts, such as
// glow.blur.
struct AppShadow {
    Q_GADGET
    Q_PROPERTY(QColor color MEMBER color)
    Q_PROPERTY(QPointF offset MEMBER offset)
    Q_PROPERTY(qreal blur MEMBER blur)
    Q_PROPERTY(qreal spread MEMBER spread)
public:
    // Q_GADGET leaves the access private, hence the public label above; private fields could not
    // be filled from braces.
    QColor color;
    QPointF offset;
    qreal blur = 0;
    qreal spread = 0;
    bool operator==(const AppShadow&) const = default;
};

// Filled by position in glassDecoration. It is not a gadget, so QML cannot read its fields and
// uses glassFill and glassBorder instead.
struct AppGlassDecoration {
    QColor fill;
    QColor border;
    qreal borderWidth = 0;
    qreal radius = 0;
    QList<AppShadow> shadows;
};

// Exposed to QML as the singleton `AppTheme`; C++ reads the same values through the statics.
class AppTheme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor background READ background CONSTANT)
    Q_PROPERTY(QColor primary READ primary CONSTANT)
    Q_PROPERTY(QColor onPrimary READ onPrimary CONSTANT)
    Q_PROPERTY(QColor secondary READ secondary CONSTANT)
    Q_PROPERTY(QColor onSecondary READ onSecondary CONSTANT)
    Q_PROPERTY(QColor error READ error CONSTANT)
    Q_PROPERTY(QColor onError READ onError CONSTANT)
    Q_PROPERTY(QColor surface READ surface CONSTANT)
    Q_PROPERTY(QColor onSurface READ onSurface CONSTANT)
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    Q_PROPERTY(QColor appBarTitle READ appBarTitle CONSTANT)
    Q_PROPERTY(QColor card READ card CONSTANT)
    Q_PROPERTY(qreal cornerRadius READ cornerRadius CONSTANT)
    Q_PROPERTY(QColor fieldFill READ fieldFill CONSTANT)
    Q_PROPERTY(QColor fieldOutline READ fieldOutline CONSTANT)
    Q_PROPERTY(QColor fieldLabel READ fieldLabel CONSTANT)
    Q_PROPERTY(QColor fieldHint READ fieldHint CONSTANT)
    Q_PROPERTY(AppShadow glow READ glow CONSTANT)
    Q_PROPERTY(AppShadow subtle READ subtle CONSTANT)
    Q_PROPERTY(AppShadow cardDrop READ cardDrop CONSTANT)
    Q_PROPERTY(QColor glassFill READ glassFill CONSTANT)
    Q_PROPERTY(QColor glassBorder READ glassBorder CONSTANT)
public:
    using QObject::QObject;

    // The colours stand behind CONSTANT properties, which have no change signal: a value that
    // varied at run time would leave QML bindings with the old one. Background, surface and card
    // grow lighter in that order: #060613, #0D0D22, #12122A.
    static QColor background() { return QColor(0x06, 0x06, 0x13); }
    static QColor primary() { return QColor(0x00, 0xE5, 0xFF); }
    static QColor onPrimary() { return Qt::black; }
    static QColor secondary() { return QColor(0xFF, 0x4C, 0x6B); }
    static QColor onSecondary() { return Qt::black; }
    static QColor error() { return QColor(0xCF, 0x66, 0x79); }
    static QColor onError() { return Qt::black; }
    static QColor surface() { return QColor(0x0D, 0x0D, 0x22); }
    static QColor onSurface() { return Qt::white; }
    static QString fontFamily() { return QStringLiteral("Roboto"); }

    // App bars: transparent and flat; title #F0F0F8, 20 pt semi-bold, letter spacing -0.3.
    static QColor appBarTitle() { return QColor(0xF0, 0xF0, 0xF8); }
    // Sizes and spacings without a Q_PROPERTY, like this one, can be read from C++ only.
    static qreal appBarTitleSize() { return 20; }
    static qreal appBarTitleSpacing() { return -0.3; }
    static QColor card() { return QColor(0x12, 0x12, 0x2A); }
    static qreal cornerRadius() { return 14; }

    // Text fields: filled, 0.5 outline, cyan 1.5 when focused.
    static QColor fieldFill() { return surface(); }
    static QColor fieldOutline() { return QColor(0x1E, 0x1E, 0x40); }
    static qreal fieldOutlineWidth() { return 0.5; }
    static qreal fieldFocusedOutlineWidth() { return 1.5; }
    static QColor fieldLabel() { return QColor(0x7B, 0x7B, 0xA0); }
    static QColor fieldHint() { return QColor(0x4A, 0x4A, 0x70); }
    static qreal fieldHintSize() { return 14; }

    // Raised buttons: cyan, #060613 text 15 pt bold, padding 32 x 16.
    static qreal buttonTextSize() { return 15; }
    static qreal buttonPaddingH() { return 32; }
    static qreal buttonPaddingV() { return 16; }

    // Each list holds exactly one shadow, and the reference stays valid until the process ends.
    static const QList<AppShadow>& glowShadow();
    static const QList<AppShadow>& subtleShadow();
    static const QList<AppShadow>& cardShadow();
    // Only the radius is the caller's choice; fill, border, the 0.5 border width and the subtle
    // shadow are fixed.
    static AppGlassDecoration glassDecoration(qreal radius);

    // QML gets the single shadow by value in place of a list. first() needs a non-empty list, so
    // those in theme.cpp must keep an entry; a second one would not show up here.
    AppShadow glow() const { return glowShadow().first(); }
    AppShadow subtle() const { return subtleShadow().first(); }
    AppShadow cardDrop() const { return cardShadow().first(); }
    // White at alpha 24 of 255, about 9 %, so what lies behind shows through; the border's 32 is
    // about 13 %.
    static QColor glassFill() { return QColor(0xFF, 0xFF, 0xFF, 24); }
    static QColor glassBorder() { return QColor(0xFF, 0xFF, 0xFF, 32); }
};
