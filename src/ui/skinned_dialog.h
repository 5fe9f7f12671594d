// Base of the application's modal dialogs: a borderless white window, dragged by its top 48
// pixels, that Enter and Escape never close.
#pragma once

#include "ui/edge_rect.h"

#include <QDialog>

class SkinnedDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SkinnedDialog(QWidget* parent);

    // Enter, the keypad's Enter or Escape: the keys windows that must not close on them swallow.
    static bool IsEnterOrEscape(const QKeyEvent* event);

    // --- Being retired: the MFC-style scaffolding the pages and dialogs still use. ---
    static constexpr int IDOK = QDialog::Accepted;
    static constexpr int IDCANCEL = QDialog::Rejected;
    enum class Kind
    {
        Modal,
        Page,
    };
    SkinnedDialog(int templateId, QWidget* parent, Kind kind = Kind::Modal);
    int TemplateId() const { return m_templateId; }
    void Create();
    int DoModal();
    void EndDialog(int result);
    void RequestClose();
    static void SetControlId(QWidget* control, int controlId);
    static int ControlId(const QWidget* control);
    QWidget* GetDlgItem(int controlId) const;
    static constexpr QRect EdgeRect(int left, int top, int right, int bottom)
    {
        return ::EdgeRect(left, top, right, bottom);
    }

protected:
    // The drag area, in the dialog's own coordinates: the top 48 pixels. Dialogs with a close
    // mark in the strip leave the mark out.
    virtual bool IsDragArea(const QPoint& pos) const;

    // Enter and Escape are ignored (a legacy page clicks the focused button on Enter).
    void keyPressEvent(QKeyEvent* event) override;

    virtual void OnInitDialog();

private:
    void EnsureInitialised();

    int m_templateId = 0;
    Kind m_kind = Kind::Modal;
    bool m_initialised = false;
};
