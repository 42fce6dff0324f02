/*
 * Supplies Qt's accessibility layer with interfaces that carry a role chosen by the program. The
 * use_ functions record a role, per class in a shared table or per widget in a dynamic property,
 * and install the factory on first use. Qt later calls the factory, which looks the role up and
 * builds the interface.
 */
#include "common/accessible_roles.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QLabel>
#include <QMetaObject>
#include <QVariant>

namespace {
const char* const kRoleProperty = "accessibleRoleOverride";

QHash<QString, QAccessible::Role>& class_roles()
{
    static QHash<QString, QAccessible::Role> roles;
    return roles;
}

class LinkInterface : public QAccessibleWidget {
public:
    explicit LinkInterface(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Link) { }

    QString text(QAccessible::Text t) const override
    {
        const auto* label = qobject_cast<const QLabel*>(widget());
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty() && label)
            return label->text();
        return QAccessibleWidget::text(t);
    }
    // Pressing first: it is what a reader's "activate" does.
    QStringList actionNames() const override { return QStringList { pressAction() } + QAccessibleWidget::actionNames(); }
    void doAction(const QString& action) override
    {
        // Invoked by name because the widget may be of any class; the class must declare a clicked
        // signal or slot for this to work.
        if (action == pressAction())
            QMetaObject::invokeMethod(widget(), "clicked");
        else
            QAccessibleWidget::doAction(action);
    }
};

QAccessibleInterface* make_interface(const QString& className, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    // Asked once per class up the hierarchy: answer only for the widget's own class.
    if (!widget || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    const QVariant own = object->property(kRoleProperty);
    // The widget's own role wins over the one recorded for its class.
    const QAccessible::Role role
        = own.isValid() ? QAccessible::Role(own.toInt()) : class_roles().value(className, QAccessible::NoRole);
    // Null leaves the object to Qt's further lookup.
    if (role == QAccessible::NoRole)
        return nullptr;
    if (role == QAccessible::Link)
        return new LinkInterface(widget);
    return new QAccessibleWidget(widget, role);
}

void install_factory()
{
    // The static's initialiser runs once, so repeated calls do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(make_interface);
        return true;
    }();
    Q_UNUSED(installed);
}
} // namespace

void use_class_role(QWidget* widget, QAccessible::Role role)
{
    install_factory();
    // Inside a constructor metaObject() names the class under construction, so a derived class
    // needs its own entry.
    class_roles().insert(QLatin1String(widget->metaObject()->className()), role);
}

void use_role(QWidget* widget, QAccessible::Role role)
{
    install_factory();
    widget->setProperty(kRoleProperty, int(role));
}
