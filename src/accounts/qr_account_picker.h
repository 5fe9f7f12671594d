// The short list "read QR" offers when the screen, the image or the paste holds several
// accounts: the user picks the one to add.
#pragma once

#include "accounts/qr_account.h"

#include <QDialog>

#include <cstddef>
#include <optional>
#include <vector>

class QListWidget;

// A plain modal dialog: Enter (or a double-click) takes the selected row, Escape cancels.
// Found by object name: qrAccountPicker, with accountList, pickButton and cancelButton.
class QrAccountPicker : public QDialog
{
    Q_OBJECT
public:
    QrAccountPicker(const std::vector<QrCandidate>& candidates, QWidget* parent);

    // The row taken, once the dialog was accepted.
    std::optional<std::size_t> Picked() const;

    // How a candidate reads in the list: "Issuer (name)", or the name alone.
    static QString RowText(const QrCandidate& candidate);

private:
    QListWidget* m_list;
};
