// Keeps the keyboard held for the PIN boxes of a dialog: grabbed while one of them has the
// focus, released when the focus leaves them or the dialog goes.
#pragma once

#include <QObject>

class KeyboardGrab;
class QLineEdit;

class PinEntryGuard : public QObject
{
    Q_OBJECT
public:
    // grab: null for the display's own.
    explicit PinEntryGuard(QObject* parent, KeyboardGrab* grab = nullptr);
    ~PinEntryGuard() override;

    void Watch(QLineEdit* edit);
    bool Holding() const { return m_holding; }

    // Where guards made without a grab of their own take it; null: the display's. For tests.
    static void SetDefaultGrab(KeyboardGrab* grab);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Release();

    KeyboardGrab& m_grab;
    bool m_holding = false;
};
