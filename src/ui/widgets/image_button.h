// The flat push button of every page and dialog: a colour scheme or a pair of images.
#pragma once

#include <QColor>
#include <QPushButton>

class ImageButton : public QPushButton
{
    Q_OBJECT
public:
    enum class State
    {
        Normal,
        Hovered,
        Pressed,
        Disabled,
    };

    // The face, border and text colours of a button without images.
    enum class ColorScheme
    {
        Blue,     // the action a dialog is for
        White,    // grey text on white
        Link,     // the white text-link look
        Grey,     // the way back or out
        Orange,   // a second action beside a blue one
        Slate,    // dark text on mid grey
        Amber,    // white text on amber
        DarkGrey, // white text on dark grey
    };

    explicit ImageButton(QWidget* parent = nullptr);
    explicit ImageButton(const QString& text, QWidget* parent = nullptr);

    // Leaves image mode.
    void SetScheme(ColorScheme scheme);
    ColorScheme Scheme() const { return m_scheme; }

    // Image mode: `hoverBitmapId` is shown while the pointer is over the button, `normalBitmapId`
    // (0 for none) otherwise; each at its own size at the top-left corner, the button text on
    // top. Ids are those of ArtForBitmapId. Returns 0, or 1 when an id has no artwork (the
    // button is then left as it was).
    int SetBitmaps(int hoverBitmapId, int normalBitmapId = 0);
    bool InBitmapMode() const { return m_bitmapMode; }

    // The text font at this pixel character height, in the face GetFontName chooses.
    void SetFontSize(int pixelHeight);

    State VisualState() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // Face, border and text colour of a scheme in one state.
    struct Colors
    {
        QColor face;
        QColor border;
        QColor text;
    };
    static Colors SchemeColors(ColorScheme scheme, State state);
    void PaintScheme(class QPainter& painter) const;

    ColorScheme m_scheme = ColorScheme::Blue;
    bool m_bitmapMode = false;
    int m_hoverBitmap = 0;
    int m_normalBitmap = 0;
    bool m_hovered = false;
};
