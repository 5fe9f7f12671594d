// Base of the pages of the main window and of the application's modal dialogs.
#pragma once

#include <QDialog>

// A page is a child widget of the main window's page container; a modal dialog is a borderless
// white window, dragged by its top 48 pixels, that Enter and Escape never close. Both keep the
// template number they were made from.
class SkinnedDialog : public QDialog
{
    Q_OBJECT
public:
    // Results of DoModal.
    static constexpr int IDOK = 1;
    static constexpr int IDCANCEL = 2;

    enum class Kind
    {
        Modal,
        Page,
    };

    SkinnedDialog(int templateId, QWidget* parent, Kind kind = Kind::Modal);

    int TemplateId() const { return m_templateId; }

    // Pages: runs OnInitDialog; call once after construction.
    void Create();

    // Runs OnInitDialog (first time only), then the dialog modally. Returns the code given to
    // EndDialog: IDOK, IDCANCEL when closed in any other way, or a dialog's own code.
    int DoModal();
    void EndDialog(int result);

    // A close request from outside (e.g. the key was removed): ends a modal run as cancelled.
    void RequestClose();

    // Child controls are found by the numbers the windows give them.
    static void SetControlId(QWidget* control, int controlId);
    static int ControlId(const QWidget* control);
    QWidget* GetDlgItem(int controlId) const;

    // The rectangle from (left, top) to (right, bottom), right and bottom exclusive, the way
    // control positions are given.
    static QRect EdgeRect(int left, int top, int right, int bottom);

    void reject() override;
    void accept() override;

    // Enter, the keypad's Enter or Escape: the keys windows that must not close on them swallow.
    static bool IsEnterOrEscape(const QKeyEvent* event);

protected:
    // Runs once before the dialog is first used. The base sizes a page to 500 x 450 pixels.
    virtual void OnInitDialog();

    // The drag area of a modal dialog, in its own coordinates: the top 48 pixels. Dialogs with
    // a close mark in the strip leave the mark out.
    virtual bool IsDragArea(const QPoint& pos) const;

    // Enter: a page clicks the focused button, a modal dialog ignores it. Escape is ignored.
    void keyPressEvent(QKeyEvent* event) override;


private:
    void EnsureInitialised();

    int m_templateId;
    Kind m_kind;
    bool m_initialised = false;
};
