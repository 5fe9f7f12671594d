// The flat owner-drawn list of the fingerprint page: no header, no scroll bars, hover rows.
#pragma once

#include <QTableWidget>

// Rows are filled with QTableWidget's items. The second and later columns show only on the row
// under the pointer or the selected row; the pointer's hover row and whether it is over the
// row's action area (more than 420 pixels right of the row's left edge) are tracked.
class FingerprintTable : public QTableWidget
{
    Q_OBJECT
public:
    explicit FingerprintTable(QWidget* parent = nullptr);

    void SetRowHeight(int height);
    int RowHeight() const { return m_rowHeight; }

    int HoveredRow() const { return m_hoveredRow; } // -1 for none
    bool IsOverActionArea() const { return m_overActionArea; }

    static constexpr int kActionAreaStart = 420;
    static constexpr int kTrackedRows = 30;
    static constexpr QColor kTextColor{0, 160, 233};
    static constexpr QColor kActiveRowColor{230, 230, 230};
    static constexpr QColor kRowColor{250, 250, 250};

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void SetHover(int row, bool overActionArea);

    int m_rowHeight = 30;
    int m_hoveredRow = -1;
    bool m_overActionArea = false;
};
