// The fingerprint page: lists the key's fingerprints, adds, renames and deletes them, and
// tests a finger. Changes need a verification token, kept until the key leaves or refuses it.
// Every exchange with the key goes through the key service; an action (add, rename, delete,
// verify, continue) runs across its dialogs and requests, and another is refused meanwhile.
#pragma once

#include "crypto/wiped_buffers.h"
#include "keypages/key_page.h"
#include "keypages/key_wait_dialog.h"

#include <functional>
#include <optional>
#include <vector>

class ColorLabel;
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

    FingerprintsPage(DeviceSession& session, KeyService& service, std::shared_ptr<ManageDevice> device,
                     QWidget* parent);

    // Rebuilds the list from the key's record.
    void RefreshFromDevice();
    // The key went away: its dialog ends, the token is forgotten and the intro shows.
    void CloseOpenDialog() override;

    View CurrentView() const { return m_view; }
    bool HasToken() const;
    // One of the actions below runs, waiting for the key or for the user.
    bool ActionRunning() const { return m_actionRunning; }
    FingerprintTable* List() const { return m_list; }
    QLineEdit* NameEdit() const { return m_nameEdit; }

    void OnContinue();
    void OnAdd();
    void OnVerify();
    void OnListDoubleClicked(int row, int column);
    void OnListClicked(int row, int column);
    // Commits the name being edited: Enter, a click elsewhere in the window, or the focus going
    // to another control (not to a context menu, nor to another window). Escape cancels.
    void CommitRename();
    void CancelRename();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class PressOutside;

    // A change on the key that needs the token, run on the service's side.
    using TokenChange = std::function<int(DeviceHandle handle, const std::uint8_t* token)>;
    using ChangeDone = std::function<void(std::optional<int>)>;
    struct ListRead
    {
        int result = 0;
        FingerprintList list{};
    };

    // False, doing nothing, while another action runs.
    bool BeginAction();
    void EndAction();
    bool KeyLeft(DeviceHandle key) const;
    void ShowView(View view);
    void ClearToken();
    // Calls next once the page holds a token or the user verified; ends the action when the
    // user gave up.
    void WithToken(std::function<void()> next);
    void AddWithToken(int slot);
    // Runs a change that needs the token; when the key no longer accepts the token, the user
    // verifies once more and the change runs again. done gets nothing when the user gave up
    // verifying or the key left.
    void RunWithToken(TokenChange change, ChangeDone done);
    void TryChange(TokenChange change, bool mayRetry, ChangeDone done);
    // Reads the list from the key with the token into the key's record, shows it and calls
    // then; when the read fails, says so, keeps the record and calls then; when the key left
    // meanwhile, ends the action instead.
    void ReadList(std::function<void()> then);
    DeviceInfo StoredInfo() const;
    void Store(const DeviceInfo& info);
    int LowestFreeSlot() const;

    View m_view = View::Intro;
    Wiped<UserToken> m_token;
    bool m_actionRunning = false;
    std::vector<int> m_rowIds; // the fingerprint id each row shows
    int m_editRow = -1;
    QString m_editOldText;
    bool m_editing = false;
    PressOutside* m_pressOutside; // tells of a click elsewhere in the window while editing
    ImageButton* m_add;
    ImageButton* m_verify;
    FingerprintTable* m_list;
    QLineEdit* m_nameEdit;
    Utf8LengthValidator* m_nameLimit;
    ColorLabel* m_introTitle;
    ColorLabel* m_introText;
    ImageButton* m_continue;
};
