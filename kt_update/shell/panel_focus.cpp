/*
 * Takes keyboard focus away from the controls a panel lies over and gives it back when the panel
 * goes. An event filter on the panel calls cover() and uncover(); the first stores each covered
 * control with its focus policy, the second restores from that list. m_open pairs the two, so a
 * repeated event changes nothing.
 */
#include "kt_update/shell/panel_focus.h"

#include <QEvent>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <utility>

namespace {
class PanelFocus : public QObject {
public:
    explicit PanelFocus(QWidget* panel) : QObject(panel), m_panel(panel) { panel->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The ...ToParent events come when the panel itself is shown or hidden, also while its
        // window is hidden, and not when only the window shows or hides.
        if (event->type() == QEvent::ShowToParent)
            cover();
        else if (event->type() == QEvent::HideToParent)
            uncover();
        return false;
    }

private:
    static QRect area_in(const QWidget* widget, const QWidget* window)
    {
        return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
    }

    void cover()
    {
        if (m_open)
            return;
        m_open = true;
        QWidget* window = m_panel->window();
        // Read before the loop below moves the focus into the panel.
        m_before = window->focusWidget();
        const QRect panelArea = area_in(m_panel, window);
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            if (widget == m_panel || m_panel->isAncestorOf(widget) || widget->focusPolicy() == Qt::NoFocus
                || !area_in(widget, window).intersects(panelArea))
                continue;
            // Saved before the change, or the stored policy would already be NoFocus.
            m_covered.append({ widget, widget->focusPolicy() });
            widget->setFocusPolicy(Qt::NoFocus);
        }
        // The focus chain is a ring, so the walk ends back at the panel; with no suitable control
        // in it, the focus is not moved.
        for (QWidget* widget = m_panel->nextInFocusChain(); widget != m_panel; widget = widget->nextInFocusChain()) {
            if (m_panel->isAncestorOf(widget) && widget->isEnabled() && widget->isVisibleTo(m_panel)
                && (widget->focusPolicy() & Qt::TabFocus)) {
                widget->setFocus(Qt::TabFocusReason);
                break;
            }
        }
    }

    void uncover()
    {
        if (!m_open)
            return;
        m_open = false;
        // A control deleted while the panel was open has a null QPointer here and is skipped.
        for (const auto& [widget, policy] : std::as_const(m_covered))
            if (widget)
                widget->setFocusPolicy(policy);
        m_covered.clear();
        // Comes after the policies are restored: a covered control would still have NoFocus and
        // fail this test.
        if (m_before && m_before->isVisible() && m_before->isEnabled() && m_before->focusPolicy() != Qt::NoFocus)
            m_before->setFocus(Qt::OtherFocusReason);
        m_before = nullptr;
    }

    QWidget* m_panel;
    bool m_open = false;
    QPointer<QWidget> m_before;
    QList<std::pair<QPointer<QWidget>, Qt::FocusPolicy>> m_covered;
};
} // namespace

void keep_focus_in_panel(QWidget* panel)
{
    // Owned by the panel, its QObject parent, and deleted with it.
    new PanelFocus(panel);
}
