/*
 * Runs the one key operation chosen by KeyWaitMode and keeps a modal window open until its outcome
 * is known. showEvent queues Start, the mode's own start method passes its work to Ask, the
 * service runs it, and OnAnswer turns the result into a prompt and m_result before Finish ends the
 * dialog. The Turn shared by dialog and request decides, under its lock, whether work that has not
 * begun is skipped and whether running work gets a cancel. The dialog may be gone before the
 * answer, so the work captures shared or copied state and never the dialog itself.
 */
#include "keypages/key_wait_dialog.h"

#include "device/fingerprint.h"
#include "device/result_codes.h"
#include "keypages/close_mark.h"
#include "keypages/key_page.h"
#include "keypages/pin_text.h"
#include "keyservice/key_service.h"
#include "keyservice/progress_relay.h"
#include "keyservice/progress_watch.h"
#include "session/device_session.h"
#include "ui/art/art.h"
#include "ui/edge_rect.h"
#include "ui/widgets/color_label.h"

#include <QCloseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

using std::chrono::milliseconds;

constexpr QSize kSize(330, 288);
// From the owner window's top-left corner.
constexpr QPoint kOffset(300, 170);
constexpr QRect kCaption = EdgeRect(20, 14, 260, 34);
constexpr QRect kPicture = EdgeRect(90, 30, 218, 233);
constexpr QRect kPrompt = EdgeRect(10, 240, 320, 270);

constexpr int kCaptionSize = 10;
constexpr QColor kTextGrey(100, 100, 100);
constexpr int kNameBufferSize = 256;

// The key needs a moment after the enrolment begins before its progress means anything.
constexpr milliseconds kFirstLook(1100);
constexpr milliseconds kLookEvery(100);
// How long a sample's prompt stays before the plain prompt asks for the next touch.
constexpr milliseconds kSampleShown(800);

QString captionOf(KeyWaitMode mode)
{
    switch (mode) {
    case KeyWaitMode::Verify:
        return QStringLiteral("Verify Fingerprint");
    case KeyWaitMode::Enroll:
        return QStringLiteral("Add fingerprint");
    case KeyWaitMode::Reset:
        return QStringLiteral("Reset");
    case KeyWaitMode::SetPin:
        return QStringLiteral("Set PIN");
    }
    return QString();
}

QString promptOf(KeyWaitMode mode)
{
    return mode == KeyWaitMode::Reset ? QStringLiteral("Please press the button!")
                                      : QStringLiteral("Please touch the fingerprint sensor!");
}

// Reads the running enrolment's progress from the key's record, on the service's side, and
// reports each sample taken (its count), then 0 for the plain prompt before the next touch.
class EnrollmentLook
{
public:
    // bio selects how the progress byte is read: as a count of samples in LookBio, or as a status
    // in LookLegacy.
    EnrollmentLook(std::shared_ptr<ManageDevice> device, DeviceHandle handle, bool bio,
                   std::shared_ptr<ProgressRelay> relay)
        : m_device(std::move(device)), m_handle(handle), m_bio(bio), m_relay(std::move(relay))
    {}

    // Returns how long to wait before the next look; no value means there is nothing more to
    // watch.
    std::optional<milliseconds> operator()()
    {
        // The look after a reported bio sample comes 800 ms later and does not ask the key. It
        // only brings the plain prompt back, then the usual 100 ms rhythm resumes.
        if (m_backToPrompt) {
            m_backToPrompt = false;
            m_relay->Report(0);
            return kLookEvery;
        }
        // Starting from 0 means that a call which leaves the byte unwritten reads as no sample
        // taken yet.
        std::uint8_t progress = 0;
        m_device->GetEnrollProgress(m_handle, &progress);
        return m_bio ? LookBio(progress) : LookLegacy(progress);
    }

private:
    // The count of samples taken so far.
    std::optional<milliseconds> LookBio(int taken)
    {
        if (taken == 0) {
            return kLookEvery;
        }
        if (taken > kSamplesPerEnrollment) {
            return std::nullopt;
        }
        // The count stays the same over many looks, so only a change is reported. Looks that read
        // 0, 1, 1, 2 report 1, then 0 for the prompt, then 2.
        if (taken != m_last) {
            m_last = taken;
            m_relay->Report(taken);
            m_backToPrompt = true;
            return kSampleShown;
        }
        return kLookEvery;
    }

    // The key's last status byte: 0xE_ busy, 0x8_ a sample taken, 0x04 waiting for the finger.
    std::optional<milliseconds> LookLegacy(std::uint8_t status)
    {
        // The high half tells the kind of status, the low half its detail: 0x82 splits into 8 and
        // 2.
        const int high = status >> 4;
        const int low = status & 0x0F;
        // Tested before the low half, because a busy status such as 0xE1 would otherwise match low
        // == 1 and end the watch.
        if (high == 0xE) {
            return kLookEvery;
        }
        if ((low == 0 && m_sampleCount > kSamplesPerEnrollment) || low == 1) {
            return std::nullopt;
        }
        if (high == 0x8) {
            // A sample's status can be seen by several looks, and the flag makes it count once. It
            // is cleared only by the waiting status, so 0x80, 0x80, 0x04, 0x80 reports 1, then 0,
            // then 2.
            if (!m_sampleSeen) {
                if (m_sampleCount > kSamplesPerEnrollment) {
                    return std::nullopt;
                }
                m_relay->Report(m_sampleCount);
                ++m_sampleCount;
                m_sampleSeen = true;
            }
        } else if (status == 4) {
            m_relay->Report(0);
            m_sampleSeen = false;
        }
        // Ends the watch in the same look that counted the last sample.
        if (m_sampleCount > kSamplesPerEnrollment) {
            return std::nullopt;
        }
        return kLookEvery;
    }

    std::shared_ptr<ManageDevice> m_device;
    DeviceHandle m_handle;
    bool m_bio;
    std::shared_ptr<ProgressRelay> m_relay;
    // No count can equal -1, so the first sample is always seen as a change.
    int m_last = -1;
    // The number the next sample will get, not how many were taken; it is therefore reported
    // before it is raised.
    int m_sampleCount = 1;
    bool m_sampleSeen = false;
    bool m_backToPrompt = false;
};

} // namespace

// token must point to kPinTokenSize bytes. The lock is needed because the request stores the token
// on the service's side while the dialog may copy or wipe it.
void SharedToken::Set(const std::uint8_t* token)
{
    std::lock_guard lock(m_lock);
    std::copy(token, token + kPinTokenSize, m_token.value.begin());
}

void SharedToken::CopyTo(UserToken& out) const
{
    std::lock_guard lock(m_lock);
    out = m_token.value;
}

// out must have room for the whole token; no length is passed or checked.
void SharedToken::CopyTo(std::uint8_t* out) const
{
    std::lock_guard lock(m_lock);
    std::copy(m_token.value.begin(), m_token.value.end(), out);
}

void SharedToken::Wipe()
{
    std::lock_guard lock(m_lock);
    m_token.wipe();
}

// m_turn and m_answerToken are held by shared pointers because the request keeps them too and may
// outlive the dialog. The session, service and device all come from the owner page.
KeyWaitDialog::KeyWaitDialog(KeyWaitMode mode, std::uint8_t slot, const QString& text, KeyPage& owner)
    : SkinnedDialog(&owner), m_mode(mode), m_slot(slot), m_text(text), m_owner(owner),
      m_session(owner.Session()), m_service(owner.Service()), m_device(owner.Device()),
      m_turn(std::make_shared<Turn>()), m_answerToken(std::make_shared<SharedToken>()),
      m_image(ArtId::TouchKeyPicture)
{
    setWindowTitle(captionOf(mode));
    setFixedSize(kSize);
    if (parentWidget() != nullptr) {
        move(parentWidget()->window()->geometry().topLeft() + kOffset);
    }
    m_caption = new ColorLabel(captionOf(mode), this);
    m_caption->setObjectName(QStringLiteral("captionLabel"));
    m_caption->SetFontSize(kCaptionSize);
    m_caption->SetLabelColor(kTextGrey);
    m_caption->setGeometry(kCaption);
    m_prompt = new ColorLabel(promptOf(mode), this);
    m_prompt->setObjectName(QStringLiteral("promptLabel"));
    m_prompt->setAccessibleName(m_prompt->text());
    m_prompt->SetLabelColor(kTextGrey);
    m_prompt->SetBackgroundColor(Qt::white);
    m_prompt->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_prompt->setGeometry(kPrompt);
    m_closeMark = new CloseMark(this);
    m_closeMark->setObjectName(QStringLiteral("closeMark"));
    m_closeMark->setGeometry(CloseMark::PlaceIn(rect()));
    connect(m_closeMark, &QAbstractButton::clicked, this, &KeyWaitDialog::OnCloseMark);
    m_outcomeShown.setSingleShot(true);
    // Closes the dialog once the outcome has been on show long enough. The checks leave alone a
    // dialog that was hidden or ended in the meantime.
    connect(&m_outcomeShown, &QTimer::timeout, this, [this] {
        if (isVisible() && !m_ended) {
            Finish();
        }
    });
}

// A request still waiting for its turn sees the flag and never touches the key. Work already
// running is not interrupted by this.
KeyWaitDialog::~KeyWaitDialog()
{
    std::lock_guard lock(m_turn->lock);
    m_turn->dropped = true;
}

// Only enrolment reads this token, and StartEnroll wipes it, so it has to be set before the dialog
// is shown.
void KeyWaitDialog::SetToken(const std::uint8_t* token)
{
    std::copy(token, token + kPinTokenSize, m_inputToken.value.begin());
}

QString KeyWaitDialog::Caption() const
{
    return m_caption->text();
}

QString KeyWaitDialog::Prompt() const
{
    return m_prompt->text();
}

void KeyWaitDialog::showEvent(QShowEvent* event)
{
    SkinnedDialog::showEvent(event);
    // A dialog can be shown more than once, for example after being minimised, but its operation
    // must start only once.
    if (!m_started) {
        m_started = true;
        // Once the dialog's own loop runs: showing it may already deliver queued calls, and an
        // answer that ended the dialog before exec() began its loop would leave it hanging.
        QTimer::singleShot(0, this, &KeyWaitDialog::Start);
    }
}

bool KeyWaitDialog::IsDragArea(const QPoint& pos) const
{
    // Without the exception a press on the close mark would count as the start of a drag.
    return SkinnedDialog::IsDragArea(pos) && !m_closeMark->geometry().contains(pos);
}

void KeyWaitDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    ArtDrawing::DrawStretched(painter, rect(), ArtId::DialogBackground);
    ArtDrawing::DrawStretched(painter, kPicture, m_image);
}

void KeyWaitDialog::closeEvent(QCloseEvent* event)
{
    // Alt+F4 and the window manager's close do nothing: only the key's answer, the close mark
    // or the owner ends the dialog.
    if (event->spontaneous()) {
        event->ignore();
        return;
    }
    // A close() from the program, such as KeyPage::CloseOpenDialog, arrives here and ends the
    // dialog like any other way out.
    Finish();
    SkinnedDialog::closeEvent(event);
}

// Can be entered repeatedly, but only the first call settles how the dialog ended. It rejects
// after a success as well, so the outcome is in m_result and not in what exec() returns.
void KeyWaitDialog::Finish()
{
    if (!m_ended) {
        m_ended = true;
        m_outcomeShown.stop();
        // Under the lock the request has either already marked itself started, which is noted
        // below, or will find the dialog dropped and not begin.
        std::lock_guard lock(m_turn->lock);
        m_turn->dropped = true;
        // Begun and not answered: the key may still carry it out.
        m_endedAtKey = m_waiting && m_turn->started;
    }
    reject();
}

// The meaning of count depends on the mode: tries left for a verification, samples taken for an
// enrolment. Reset and SetPin have no status display and return without changing anything.
void KeyWaitDialog::OnStatus(KeyWaitStatus status, int count)
{
    QString prompt = m_prompt->text();
    int image = m_image;
    if (m_mode == KeyWaitMode::Verify) {
        // In this mode Progress means a finger that was not recognised, so everything but Done
        // shows the failure picture.
        image = status == KeyWaitStatus::Done ? ArtId::FingerprintDone : ArtId::FingerprintFailed;
        switch (status) {
        case KeyWaitStatus::Done:
            prompt = QStringLiteral("Fingerprint Verified!");
            break;
        case KeyWaitStatus::Progress:
            prompt = QStringLiteral("Fingerprint is incorrect.\nYou have %1 times left.").arg(count);
            break;
        case KeyWaitStatus::TimedOut:
            prompt = QStringLiteral("Time out!");
            break;
        case KeyWaitStatus::Failed:
            prompt = QStringLiteral("Operation failed!");
            break;
        }
    } else if (m_mode == KeyWaitMode::Enroll) {
        static constexpr const char* kMoreTouches[] = {"Great,touch the sensor 3 more times!",
                                                       "Great,touch the sensor 2 more times!",
                                                       "Great,touch the sensor 1 more time!"};
        static constexpr int kProgressImages[] = {ArtId::FingerprintProgress1, ArtId::FingerprintProgress2,
                                                  ArtId::FingerprintProgress3};
        switch (status) {
        case KeyWaitStatus::Done:
            image = ArtId::FingerprintDone;
            prompt = QStringLiteral("All Set!");
            break;
        case KeyWaitStatus::Progress:
            // A count of 1 takes the first picture and asks for 3 more touches, and 3 takes the
            // third and asks for 1 more. A count of 0 keeps the current picture and returns to the
            // plain prompt; from 4 on the third picture stays with that prompt.
            if (count >= 1 && count <= 3) {
                image = kProgressImages[count - 1];
                prompt = QString::fromLatin1(kMoreTouches[count - 1]);
            } else {
                image = count >= 4 ? ArtId::FingerprintProgress3 : image;
                prompt = QStringLiteral("Please touch the fingerprint sensor!");
            }
            break;
        case KeyWaitStatus::Failed:
            image = ArtId::FingerprintFailed;
            prompt = QStringLiteral("Fingerprint is incorrect!");
            break;
        case KeyWaitStatus::TimedOut:
            image = ArtId::FingerprintFailed;
            prompt = QStringLiteral("Time out!");
            break;
        }
    } else {
        return;
    }
    m_image = image;
    m_prompt->setText(prompt);
    m_prompt->setAccessibleName(prompt);
    update();
    emit promptChanged(prompt);
}

void KeyWaitDialog::Start()
{
    // The dialog can be ended between being shown and this queued call; then no request is made at
    // all.
    if (m_ended) {
        return;
    }
    switch (m_mode) {
    case KeyWaitMode::Verify:
        StartVerify();
        break;
    case KeyWaitMode::Enroll:
        StartEnroll();
        break;
    case KeyWaitMode::Reset:
        StartReset();
        break;
    case KeyWaitMode::SetPin:
        StartSetPin();
        break;
    }
}

void KeyWaitDialog::Ask(std::function<Answer(DeviceHandle, std::stop_token)> work)
{
    m_waiting = true;
    m_service
        .Ask<Answer>([turn = m_turn, work = std::move(work)](DeviceHandle key, std::stop_token stop) {
            {
                // The check for dropped and the marking as running are one step, so OnCloseMark
                // sees the request either as not begun or as running with its key known.
                std::lock_guard lock(turn->lock);
                if (turn->dropped) {
                    // The dialog ended while the request waited for its turn.
                    return Answer{kResultCancelled, 0, false};
                }
                turn->running = true;
                turn->started = true;
                turn->key = key;
            }
            // The lock is not held during the work, which may wait long for a finger; OnCloseMark
            // needs it in that time to find out what to cancel.
            Answer answer = work(key, stop);
            // Tells this answer from that of a skipped request, so that the late handler is called
            // only for work that really ran.
            answer.ran = true;
            std::lock_guard lock(turn->lock);
            turn->running = false;
            return answer;
        })
        // On the owner: an operation that goes on at the key may answer after the dialog went.
        .then(&m_owner,
              [dialog = QPointer<KeyWaitDialog>(this), late = m_late,
               token = m_answerToken](const Answer& answer) {
                  // When the dialog is gone its members are too, which is why the token and the
                  // late handler were captured by value. The handler is copied when Ask is called,
                  // so it must be set before the operation starts.
                  if (dialog != nullptr) {
                      dialog->OnAnswer(answer);
                      return;
                  }
                  token->Wipe();
                  if (answer.ran && late) {
                      late(answer.result);
                  }
              })
        .onCanceled(&m_owner, [dialog = QPointer<KeyWaitDialog>(this)] {
            if (dialog == nullptr) {
                return;
            }
            // Cleared before Finish, which would otherwise take the request as still open at the
            // key and set m_endedAtKey.
            dialog->m_waiting = false;
            if (!dialog->m_ended) {
                dialog->Finish();
            }
        });
}

void KeyWaitDialog::StartVerify()
{
    Ask([device = m_device, token = m_answerToken](DeviceHandle handle, std::stop_token) {
        WipedArray<kPinTokenSize> obtained;
        Answer answer;
        answer.result = device->VerifyFingerprint(handle, obtained.data(), &answer.retries);
        // Only a successful verification hands out a token. It travels beside the Answer, in the
        // shared holder that OnAnswer copies from and then wipes.
        if (answer.result == kResultOk) {
            token->Set(obtained.data());
        }
        return answer;
    });
}

void KeyWaitDialog::StartEnroll()
{
    const DeviceInfo info = m_session.Info();
    // Taken only when all three hold: no PIN, no stored fingerprint and bioMode 1. A key with a
    // PIN but no fingerprints thus goes the ordinary way, with slot, name and token, which the
    // first enrolment does not receive.
    const bool firstFinger = info.pinSet == 0 && info.fingerprints.count == 0 && info.bioMode == 1;
    const bool bio = info.bioMode == 1;
    // The name goes to the key as UTF-8.
    std::array<char, kNameBufferSize> name{};
    const QByteArray utf8 = m_text.text().toUtf8();
    // Copies at most 255 bytes into the zero-filled buffer of 256, so the name always ends in a
    // zero; a name of 300 bytes is cut to 255.
    std::memcpy(name.data(), utf8.constData(), std::min<std::size_t>(utf8.size(), kNameBufferSize - 1));
    // The work is a copyable function, and each copy of a plain array would carry the token.
    // Sharing one holder lets a single Wipe clear it for all copies, and the dialog's own token is
    // wiped right away.
    auto token = std::make_shared<SharedToken>(m_inputToken.value);
    m_inputToken.wipe();
    auto relay = ProgressRelay::To(this, [this](int count) { OnEnrollProgress(count); });
    Ask([device = m_device, firstFinger, bio, name, slot = m_slot, token, relay](DeviceHandle handle,
                                                                                 std::stop_token stop) {
        WipedArray<kPinTokenSize> ownToken;
        // Moved into a local for the device call, so the shared holder is already empty while the
        // key waits for touches.
        token->CopyTo(ownToken.data());
        token->Wipe();
        // Watches the samples while the enrolment waits for the finger; gone before the answer.
        const ProgressWatch watch(EnrollmentLook(device, handle, bio, relay), kFirstLook, stop);
        const int result = firstFinger
                               ? device->EnrollFirstFingerprint(handle)
                               : device->EnrollFingerprint(handle, slot, name.data(), ownToken.data());
        return Answer{result, 0};
    });
}

void KeyWaitDialog::StartReset()
{
    Ask([device = m_device](DeviceHandle handle, std::stop_token) {
        return Answer{device->ResetDevice(handle), 0};
    });
}

void KeyWaitDialog::StartSetPin()
{
    // The request keeps its own copy of the PIN's bytes, wiped when it goes; the dialog's is
    // wiped at once.
    auto pin = std::make_shared<PinBytes>(m_text.text());
    m_text.wipe();
    Ask([device = m_device, pin](DeviceHandle handle, std::stop_token) {
        // A PIN that fails the check is never sent to the key; the caller gets
        // kResultInvalidArgument as if it were the key's answer.
        const int result =
            pin->IsValid() ? device->SetPin(handle, pin->Data(), pin->Length()) : kResultInvalidArgument;
        pin->Wipe();
        return Answer{result, 0};
    });
}

void KeyWaitDialog::OnEnrollProgress(int count)
{
    // Reports are delivered separately from the answer and may come after it. Dropping them then
    // keeps a late sample from overwriting the outcome's prompt.
    if (m_waiting && !m_ended) {
        OnStatus(KeyWaitStatus::Progress, count);
    }
}

// Called on success and failure alike, and also when the dialog has ended but still exists; in
// that case only the late handler hears of the result.
void KeyWaitDialog::OnAnswer(const Answer& answer)
{
    m_waiting = false;
    if (m_ended) {
        // Too late: the dialog's outcome stays as it was when it ended.
        m_answerToken->Wipe();
        if (answer.ran && m_late) {
            m_late(answer.result);
        }
        return;
    }
    switch (m_mode) {
    case KeyWaitMode::Verify: {
        // Cancellation and time-out are recognised by the low word alone, whatever the upper bits
        // hold, while success and an unknown finger need the whole code to match.
        const std::uint16_t low = ResultLowWord(answer.result);
        if (answer.result == kResultOk) {
            OnStatus(KeyWaitStatus::Done, 0);
            m_result = 0;
            // Copied to the dialog's own token for the caller before the shared one is wiped
            // below.
            m_answerToken->CopyTo(m_token.value);
        } else if (low == ResultLowWord(kResultCancelled)) {
            // Cancelled at the key: whoever cancelled it ends the dialog.
            return;
        } else if (low == kResultVerifyTimedOut) {
            OnStatus(KeyWaitStatus::TimedOut, 0);
        } else if (answer.result == kResultFingerNotRecognised) {
            OnStatus(KeyWaitStatus::Progress, answer.retries);
            // The dialog ends after one wrong finger with m_result 1; it does not start another
            // try itself.
            m_result = 1;
        } else {
            OnStatus(KeyWaitStatus::Failed, 0);
            m_result = 1;
        }
        m_answerToken->Wipe();
        ShowOutcomeThenEnd();
        break;
    }
    case KeyWaitMode::Enroll:
        if (answer.result == kResultOk) {
            OnStatus(KeyWaitStatus::Done, 0);
            m_result = 0;
        } else {
            OnStatus(answer.result == kResultUserActionTimedOut ? KeyWaitStatus::TimedOut
                                                                : KeyWaitStatus::Failed,
                     0);
        }
        ShowOutcomeThenEnd();
        break;
    case KeyWaitMode::Reset:
    case KeyWaitMode::SetPin:
        // These modes show no outcome of their own: the key's result code is passed on unchanged
        // and the dialog ends at once.
        m_result = answer.result;
        if (isVisible()) {
            Finish();
        }
        break;
    }
}

void KeyWaitDialog::ShowOutcomeThenEnd()
{
    // OnAnswer returns immediately and the single-shot timer calls Finish later, so the dialog
    // stays responsive and can still be closed earlier.
    m_outcomeShown.start(kResultShownMs);
}

void KeyWaitDialog::OnCloseMark()
{
    bool running = false;
    DeviceHandle key = kNoDevice;
    {
        // One step: either the request sees the dialog ended before it begins, or the dialog
        // sees the operation at the key.
        std::lock_guard lock(m_turn->lock);
        m_turn->dropped = true;
        running = m_turn->running;
        key = m_turn->key;
    }
    // A request that has not begun needs no cancel, since the dropped flag already makes it return
    // without touching the key.
    if (running) {
        // Every mode other than Verify uses the enrolment's cancel code.
        const int cancelMode = m_mode == KeyWaitMode::Verify ? kCancelVerification : kCancelEnrollment;
        // The key the operation runs on, not whichever is current once the cancel runs, so
        // that a cancel never reaches another key's operation.
        m_service.Interrupt([device = m_device, key, cancelMode](DeviceHandle) {
            device->CancelFingerprintOperation(key, cancelMode);
        });
    }
    // Ends at once; what the key answers later is dropped.
    Finish();
}
