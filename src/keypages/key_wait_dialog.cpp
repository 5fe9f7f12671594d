#include "keypages/key_wait_dialog.h"

#include "crypto/wiped_buffers.h"
#include "device/fingerprint.h"
#include "device/result_codes.h"
#include "keypages/close_mark.h"
#include "keypages/pin_text.h"
#include "session/device_session.h"
#include "ui/art/art.h"
#include "ui/edge_rect.h"
#include "ui/widgets/color_label.h"

#include <QCloseEvent>
#include <QPainter>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

constexpr QSize kSize(330, 288);
// From the owner window's top-left corner.
constexpr QPoint kOffset(300, 170);
constexpr QRect kCaption = EdgeRect(20, 14, 260, 34);
constexpr QRect kPicture = EdgeRect(90, 30, 218, 233);
constexpr QRect kPrompt = EdgeRect(10, 240, 320, 270);

constexpr int kCaptionSize = 10;
constexpr QColor kTextGrey(100, 100, 100);
constexpr int kNameBufferSize = 256;

void pause(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Posts a status report to the dialog, if it is still open.
void postStatus(KeyWaitShared& shared, KeyWaitDialog* dialog, KeyWaitStatus status, int count)
{
    shared.Post([dialog, status, count] { dialog->OnStatus(status, count); });
}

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

} // namespace

KeyWaitDialog::KeyWaitDialog(KeyWaitMode mode, std::uint8_t slot, const QString& text, DeviceSession& session,
                             std::shared_ptr<ManageDevice> device, QWidget* parent)
    : SkinnedDialog(parent), m_mode(mode), m_slot(slot), m_text(text), m_session(session),
      m_device(std::move(device)), m_shared(std::make_shared<KeyWaitShared>(this)),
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
}

KeyWaitDialog::~KeyWaitDialog()
{
    m_shared->End();
}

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
    if (!m_started) {
        m_started = true;
        StartWorkers();
    }
}

bool KeyWaitDialog::IsDragArea(const QPoint& pos) const
{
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
    // Alt+F4 and the window manager's close do nothing: only a worker, the close mark or the
    // owner ends the dialog.
    if (event->spontaneous()) {
        event->ignore();
        return;
    }
    Finish();
    SkinnedDialog::closeEvent(event);
}

void KeyWaitDialog::Finish()
{
    m_shared->End();
    reject();
}

void KeyWaitDialog::CloseFromWorker()
{
    if (isVisible()) {
        Finish();
    }
}

void KeyWaitDialog::OnStatus(KeyWaitStatus status, int count)
{
    QString prompt = m_prompt->text();
    int image = m_image;
    if (m_mode == KeyWaitMode::Verify) {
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

void KeyWaitDialog::StartWorkers()
{
    switch (m_mode) {
    case KeyWaitMode::Verify:
        m_workers.push_back(StartWorker(m_shared, VerifyWork()));
        break;
    case KeyWaitMode::Enroll:
        m_workers.push_back(StartWorker(m_shared, EnrollWork()));
        m_workers.push_back(StartWorker(m_shared, PollWork()));
        break;
    case KeyWaitMode::Reset:
        m_workers.push_back(StartWorker(m_shared, ResetWork()));
        break;
    case KeyWaitMode::SetPin:
        m_workers.push_back(StartWorker(m_shared, SetPinWork()));
        break;
    }
}

std::function<void(KeyWaitShared&)> KeyWaitDialog::VerifyWork()
{
    return [this, device = m_device, handle = m_session.CurrentDevice()](KeyWaitShared& shared) {
        WipedArray<kPinTokenSize> token;
        int retries = 0;
        const int result = device->VerifyFingerprint(handle, token.data(), &retries);
        const std::uint16_t low = ResultLowWord(result);
        if (result == kResultOk) {
            postStatus(shared, this, KeyWaitStatus::Done, 0);
            shared.SetResultAndToken(0, token.data());
        } else if (low == ResultLowWord(kResultCancelled)) {
            // The close mark cancelled it; the dialog is ending already.
            return;
        } else if (low == kResultVerifyTimedOut) {
            postStatus(shared, this, KeyWaitStatus::TimedOut, 0);
        } else if (result == kResultFingerNotRecognised) {
            postStatus(shared, this, KeyWaitStatus::Progress, retries);
            shared.SetResult(1);
        } else {
            postStatus(shared, this, KeyWaitStatus::Failed, 0);
            shared.SetResult(1);
        }
        token.clear(); // gone before the outcome is shown
        pause(kResultShownMs);
        shared.Post([this] { CloseFromWorker(); });
    };
}

std::function<void(KeyWaitShared&)> KeyWaitDialog::EnrollWork()
{
    const DeviceInfo info = m_session.Info();
    const bool firstFinger = info.pinSet == 0 && info.fingerprints.count == 0 && info.bioMode == 1;
    // The name goes to the key as UTF-8.
    auto name = std::make_shared<std::array<char, kNameBufferSize>>();
    name->fill(0);
    const QByteArray utf8 = m_text.text().toUtf8();
    std::memcpy(name->data(), utf8.constData(), std::min<std::size_t>(utf8.size(), kNameBufferSize - 1));
    // Shared, not copied into the callable: every copy of it would hold the token unwiped.
    auto token = std::make_shared<Wiped<KeyWaitShared::Token>>(m_inputToken.value);
    return [this, device = m_device, handle = m_session.CurrentDevice(), firstFinger, name, slot = m_slot,
            token](KeyWaitShared& shared) {
        shared.running.store(true);
        const int result = firstFinger
                               ? device->EnrollFirstFingerprint(handle)
                               : device->EnrollFingerprint(handle, slot, name->data(), token->value.data());
        token->wipe();
        shared.running.store(false);
        pause(100);
        if (result == kResultOk) {
            postStatus(shared, this, KeyWaitStatus::Done, 0);
            shared.SetResult(0);
        } else {
            postStatus(shared, this,
                       result == kResultUserActionTimedOut ? KeyWaitStatus::TimedOut : KeyWaitStatus::Failed,
                       0);
        }
        pause(kResultShownMs);
        shared.Post([this] { CloseFromWorker(); });
    };
}

std::function<void(KeyWaitShared&)> KeyWaitDialog::PollWork()
{
    return [this, device = m_device, handle = m_session.CurrentDevice(),
            bio = m_session.Info().bioMode == 1](KeyWaitShared& shared) {
        pause(1000);
        int last = -1;
        int sampleCount = 1;
        bool sampleSeen = false;
        while (shared.running.load()) {
            pause(100);
            std::uint8_t p = 0;
            device->GetEnrollProgress(handle, &p);
            if (bio) {
                if (p == 0) {
                    continue;
                }
                if (p > kSamplesPerEnrollment) {
                    return;
                }
                if (p != last) {
                    last = p;
                    postStatus(shared, this, KeyWaitStatus::Progress, p);
                    pause(800);
                    if (!shared.running.load()) {
                        return;
                    }
                    postStatus(shared, this, KeyWaitStatus::Progress, 0);
                }
                continue;
            }
            // Outside bio mode the byte is the key's last status byte.
            const int high = p >> 4;
            const int low = p & 0x0F;
            if (high == 0xE) {
                continue;
            }
            if ((low == 0 && sampleCount > kSamplesPerEnrollment) || low == 1) {
                return;
            }
            if (high == 0x8) {
                if (!sampleSeen) {
                    if (sampleCount > kSamplesPerEnrollment) {
                        return;
                    }
                    postStatus(shared, this, KeyWaitStatus::Progress, sampleCount);
                    ++sampleCount;
                    sampleSeen = true;
                }
            } else if (p == 4) {
                postStatus(shared, this, KeyWaitStatus::Progress, 0);
                sampleSeen = false;
            }
            if (sampleCount > kSamplesPerEnrollment) {
                return;
            }
        }
    };
}

std::function<void(KeyWaitShared&)> KeyWaitDialog::ResetWork()
{
    return [this, device = m_device, handle = m_session.CurrentDevice()](KeyWaitShared& shared) {
        shared.SetResult(device->ResetDevice(handle));
        shared.Post([this] { CloseFromWorker(); });
    };
}

std::function<void(KeyWaitShared&)> KeyWaitDialog::SetPinWork()
{
    // The worker keeps its own copy of the PIN's bytes, wiped when it ends; the dialog's is
    // wiped at once.
    auto pin = std::make_shared<PinBytes>(m_text.text());
    m_text.wipe();
    return [this, device = m_device, handle = m_session.CurrentDevice(), pin](KeyWaitShared& shared) {
        const int result =
            pin->IsValid() ? device->SetPin(handle, pin->Data(), pin->Length()) : kResultInvalidArgument;
        shared.SetResult(result);
        shared.Post([this] { CloseFromWorker(); });
    };
}

void KeyWaitDialog::OnCloseMark()
{
    const int cancelMode = m_mode == KeyWaitMode::Verify ? kCancelVerification : kCancelEnrollment;
    auto cancel = StartWorker(
        m_shared, [device = m_device, handle = m_session.CurrentDevice(), cancelMode](KeyWaitShared&) {
            device->CancelFingerprintOperation(handle, cancelMode);
        });
    m_shared->running.store(false);
    for (const std::shared_ptr<WorkerEnd>& worker : m_workers) {
        worker->WaitBriefly();
    }
    cancel->WaitBriefly();
    Finish();
}
