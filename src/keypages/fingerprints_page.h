// The fingerprint page: lists the key's fingerprints, adds, renames and deletes them, and
// tests a finger. Changes need a verification token, kept until the key leaves or refuses it.
#pragma once

#include "crypto/wiped_buffers.h"
#include "keypages/key_page.h"
#include "keypages/key_wait_shared.h"

#include <functional>
#include <optional>
#include <vector>

class ColorLabel;
class DeviceBusy;
class FingerprintTable;
class ImageButton;
class QLineEdit;
class Utf8LengthValidator;

class FingerprintsPage : public KeyPage
{
    Q_OBJECT
public:
    static constexpr int kNameColumnWidth = 420;
    static constexpr int kDeleteColumnWidth = 28;

    enum class View
    {
        Intro = 1,
        List = 2,
    };

    FingerprintsPage(DeviceSession& session, KeyService& service, DeviceBusy& busy,
                     std::shared_ptr<ManageDevice> device, QWidget* parent);

    // Rebuilds the list from the key's record.
    void RefreshFromDevice();
    // The key went away: its dialog ends, the token is forgotten and the intro shows.
    void CloseOpenDialog() override;

    View CurrentView() const { return m_view; }
    bool HasToken() const;
    FingerprintTable* List() const { return m_list; }
    QLineEdit* NameEdit() const { return m_nameEdit; }

    void OnContinue();
    void OnAdd();
    void OnVerify();
    void OnListDoubleClicked(int row, int column);
    void OnListClicked(int row, int column);
    // Commits the name being edited (focus loss or Enter); Escape cancels.
    void CommitRename();
    void CancelRename();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowView(View view);
    void ClearToken();
    // Runs a change that needs the token; when the key no longer accepts the token, the user
    // verifies once more and the change runs again. Empty when the user gave up verifying.
    std::optional<int> RunWithToken(const std::function<int()>& change);
    // Reads the list from the key with the token into the key's record and shows it.
    void ReadList();
    DeviceInfo StoredInfo() const;
    void Store(const DeviceInfo& info);
    int LowestFreeSlot() const;

    DeviceBusy& m_busy;
    View m_view = View::Intro;
    Wiped<KeyWaitShared::Token> m_token;
    std::vector<int> m_rowIds; // the fingerprint id each row shows
    int m_editRow = -1;
    QString m_editOldText;
    bool m_editing = false;
    ImageButton* m_add;
    ImageButton* m_verify;
    FingerprintTable* m_list;
    QLineEdit* m_nameEdit;
    Utf8LengthValidator* m_nameLimit;
    ColorLabel* m_introTitle;
    ColorLabel* m_introText;
    ImageButton* m_continue;
};
