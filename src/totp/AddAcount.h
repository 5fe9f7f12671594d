// "Add account": issuer, name and Base32 secret of a new account, stored on the key.
#pragma once

#include "MyCDialogEx.h"
#include "device_handle.h"
#include "totp_store.h"

#include <functional>

class CButtonEx;
class CXColorStatic;
class QCheckBox;
class QLineEdit;

// Opened modally by the accounts page. After the run, addResult is 0 when the account is on
// the key and newAccount is filled (the page inserts it), or -1 when the user left or the key
// went away. A failed add keeps the dialog open with its inputs, addResult holding the result.
class CAddAcount : public MyCDialogEx
{
    Q_OBJECT

public:
    static constexpr int kTemplateId = 119;
    static constexpr int kReturnId = 1095;
    static constexpr int kTitleId = 1096;
    static constexpr int kIssuerId = 1098;
    static constexpr int kNameId = 1100;
    static constexpr int kSecretId = 1102;
    static constexpr int kRandomSeedId = 1116;
    static constexpr int kAddTagId = 1117;
    static constexpr int kTouchId = 1103;
    static constexpr int kInvalidFormatId = 1106;
    static constexpr int kAddId = 1088;
    static constexpr int kAdvancedId = 1089;

    // Whether the page already lists the (name, issuer) pair, both UTF-8.
    using AccountExists = std::function<bool(const char* name, const char* issuer)>;
    // The key to add to, looked up when "ADD" is pressed; kNoDevice when none is connected.
    using CurrentDevice = std::function<DeviceHandle()>;

    // mainWindow: placement and the anchor of the overwrite question.
    CAddAcount(QWidget* mainWindow, CurrentDevice currentDevice, AccountExists accountExists);

    int addResult = 0;
    TotpAccount newAccount{};

    // The four advanced settings, as the advanced settings dialog shows and returns them.
    int isTotp = 1;
    int algorithm = kAlgorithmSha1;
    int period = 30;
    int digits = 6;

    // How many accounts the page lists; while that is the most it can show, only an overwrite
    // is sent to the key. Without it no count is checked.
    void SetListedCount(std::function<int()> listedCount) { m_listedCount = std::move(listedCount); }

    // The sub-dialog open now (advanced settings or a message), or none.
    MyCDialogEx* OpenDialog() const { return m_openDialog; }

protected:
    void OnInitDialog() override;
    void paintEvent(QPaintEvent* event) override;
    // A close request (also the page's when the key goes away) first closes the open
    // sub-dialog; the dialog then ends as left by the user.
    void closeEvent(QCloseEvent* event) override;

private:
    void AddClicked();
    void AddTagClicked();
    void RandomSeedClicked();
    void AdvancedClicked();
    void ReturnClicked();

    bool ConfirmOverwrite();
    void ShowAddFailed(int result);
    void ShowError(const QString& message);
    int RunSubDialog(MyCDialogEx& dialog);
    void ShowInvalidFormat();

    QLineEdit* AddEdit(int controlId, int labelId, const QString& label, int top);
    CButtonEx* AddButton(int controlId, const QString& text, int scheme, const QRect& geometry,
                         void (CAddAcount::*clicked)());

    QWidget* m_mainWindow;
    CurrentDevice m_currentDevice;
    AccountExists m_accountExists;
    std::function<int()> m_listedCount;
    MyCDialogEx* m_openDialog = nullptr;

    QLineEdit* m_issuer = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_secret = nullptr;
    QCheckBox* m_touch = nullptr;
    CXColorStatic* m_invalidFormat = nullptr;
};
