/*
 * Builds a modal list with one row per candidate and reports the row that was accepted. The rows
 * are added in the candidates' order and are not sorted here, so a row number is also the
 * candidate's index. The caller runs the dialog first and asks for the picked row afterwards.
 */
#include "accounts/qr_account_picker.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kListWidth = 320;
constexpr int kVisibleRows = 6;

} // namespace

QrAccountPicker::QrAccountPicker(const std::vector<QrCandidate>& candidates, QWidget* parent)
    : QDialog(parent), m_list(new QListWidget(this))
{
    setObjectName(QStringLiteral("qrAccountPicker"));
    setWindowTitle(QStringLiteral("Several accounts found"));
    setAccessibleName(windowTitle());
    setModal(true);

    auto* prompt = new QLabel(QStringLiteral("Pick the account to add:"), this);
    prompt->setObjectName(QStringLiteral("pickLabel"));
    prompt->setAccessibleName(prompt->text());

    m_list->setObjectName(QStringLiteral("accountList"));
    m_list->setAccessibleName(QStringLiteral("Accounts found"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    for (const QrCandidate& candidate : candidates) {
        m_list->addItem(RowText(candidate));
    }
    // A row is current from the start, so Enter works at once.
    m_list->setCurrentRow(0);
    m_list->setMinimumWidth(kListWidth);
    // Three candidates give a list three rows high; ten give six rows, and the rest are reached by
    // scrolling.
    const int rows = std::min(static_cast<int>(candidates.size()), kVisibleRows);
    m_list->setFixedHeight(m_list->sizeHintForRow(0) * rows + 2 * m_list->frameWidth() + 4);
    prompt->setBuddy(m_list);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* pick = buttons->addButton(QStringLiteral("Add"), QDialogButtonBox::AcceptRole);
    pick->setObjectName(QStringLiteral("pickButton"));
    pick->setAccessibleName(QStringLiteral("Add the selected account"));
    pick->setDefault(true);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAccessibleName(QStringLiteral("Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_list, &QListWidget::itemActivated, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addWidget(m_list);
    layout->addWidget(buttons);
    // Keeps the dialog at its layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_list->setFocus();
}

std::optional<std::size_t> QrAccountPicker::Picked() const
{
    const int row = m_list->currentRow();
    // The first row is current even if the user never touched the list, so the row alone does not
    // show a choice: without the result check, Cancel would return 0.
    if (result() != QDialog::Accepted || row < 0) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(row);
}

QString QrAccountPicker::RowText(const QrCandidate& candidate)
{
    const QString name = QString::fromStdString(candidate.name);
    if (candidate.issuer.empty()) {
        return name;
    }
    // Both values go into one arg call, which replaces the markers in a single pass; with chained
    // calls an issuer containing "%2" would have the name put inside it.
    return QStringLiteral("%1 (%2)").arg(QString::fromStdString(candidate.issuer), name);
}
