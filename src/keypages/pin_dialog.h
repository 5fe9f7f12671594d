// What the set-PIN and change-PIN dialogs share: password boxes under a grey line, a status
// line with its failure mark, the length rules, submitting on Enter from chosen controls, and
// the keyboard held while a PIN box has the focus.
#pragma once

#include "ui/skinned_dialog.h"
#include "ui/wiped_text.h"

#include <QList>

class ColorLabel;
class ImageButton;
class PinEntryGuard;
class QLineEdit;

class PinDialog : public SkinnedDialog
{
    Q_OBJECT
public:
    static constexpr QSize kDialogSize{450, 350};

    QString StatusText() const;
    bool FailureShown() const { return m_failureShown; }

protected:
    explicit PinDialog(QWidget* parent);

    ColorLabel* AddLabel(const QString& objectName, const QString& text, const QRect& rect);
    // A password box; its underline runs from x 150 to 350 at underlineY.
    QLineEdit* AddPinBox(const QString& objectName, const QString& accessibleName, const QRect& rect,
                         int underlineY, const QString& fontFace);
    ImageButton* AddBackButton(const QString& text);
    void SetStatusLine(const QRect& rect, const QRect& failureMark);
    // Enter submits while the focus is in one of these.
    void SubmitOnEnterFrom(QList<QWidget*> sources) { m_submitSources = std::move(sources); }

    // Refuses a PIN out of the length rules: nothing for a short one, "PIN is too long" in
    // the status line for a long one. True when every PIN is within them.
    bool PinsWithinLimits(const QList<QLineEdit*>& boxes);
    void ShowFailure(const QString& text);
    // Empties the boxes and wipes what they held.
    static void ClearBoxes(const QList<QLineEdit*>& boxes);
    // The box's text, taken out of it without a copy; the box is left empty.
    static WipedText TakeText(QLineEdit* box);

    virtual void Submit() = 0;

    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    ColorLabel* m_status = nullptr;
    QRect m_failureMark;
    bool m_failureShown = false;
    QList<int> m_underlines;
    QList<QWidget*> m_submitSources;
    PinEntryGuard* m_guard;
};
