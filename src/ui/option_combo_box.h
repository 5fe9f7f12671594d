// The flat drop-down list: white face, grey centred text, a small chevron.
#pragma once

#include <QComboBox>

class OptionComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit OptionComboBox(QWidget* parent = nullptr);

    static constexpr QColor kTextColor{150, 150, 150};
    static constexpr QColor kChevronColor{86, 86, 86};
    static constexpr QColor kSelectedItemColor{240, 240, 240};

protected:
    void paintEvent(QPaintEvent* event) override;
};
