/*
 * Turns Enter and Return into a click through an event filter on the button.
 */
#include "common/enter_clicks.h"

#include <QAbstractButton>
#include <QKeyEvent>

namespace {
class EnterClicks : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        // The cast holds because click_on_enter() installs the filter on buttons only.
        auto* button = static_cast<QAbstractButton*>(watched);
        if ((key != Qt::Key_Return && key != Qt::Key_Enter) || !button->isEnabled())
            return false;
        button->click();
        return true;
    }
};
} // namespace

void click_on_enter(QAbstractButton* button)
{
    // The button is the filter's parent and deletes it.
    button->installEventFilter(new EnterClicks(button));
}
