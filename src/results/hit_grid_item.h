#pragma once

#include <QAbstractButton>
#include <QWidget>

class QFrame;
class QPushButton;

namespace kvn {

// The header of a grid item: disclosure mark and number, centred between two rules in a single
// column, left-aligned and bold in two or three.
class HitHeaderButton final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HitHeaderButton)

public:
    explicit HitHeaderButton(QWidget *parent = nullptr);
    void setCentred(bool centred);
    bool isCentred() const { return m_centred; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_centred = true;
};

// One hit of the grid: header, and unless collapsed a toolbar (copy, compare as A / B) and a
// focusable body holding the hit's JSON.
class HitGridItem final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HitGridItem)

public:
    static constexpr int headerHeight = 28;
    static constexpr int toolbarHeight = 30;
    static constexpr int bodyPadding = 8;

    HitGridItem(int position, bool withCompare, QWidget *parent);

    int position() const { return m_position; }
    HitHeaderButton *header() const { return m_header; }
    QPushButton *copyButton() const { return m_copy; }
    QPushButton *compareButton(bool slotB) const { return slotB ? m_compareB : m_compareA; }
    QFrame *body() const { return m_body; }
    QWidget *bodyContent() const { return m_content; }

    // The content is created once, when the item is first expanded in view.
    void setBodyContent(QWidget *content);
    void setCollapsed(bool collapsed, bool centred);
    bool isCollapsed() const { return m_collapsed; }
    void focusBody();
    bool hasFocusInBody() const;

private:
    int m_position;
    bool m_collapsed = false;
    HitHeaderButton *m_header;
    QWidget *m_toolbar;
    QPushButton *m_copy;
    QPushButton *m_compareA = nullptr;
    QPushButton *m_compareB = nullptr;
    QFrame *m_body;
    QWidget *m_content = nullptr;
};

} // namespace kvn
