/*
 * Sets the application-wide window icon, with the program folder's SVG as fallback for the theme
 * lookup.
 */
#include "common/window_icon.h"

#include "common/program_folder.h"

#include <QApplication>
#include <QIcon>

void use_program_icon(const QString& name)
{
    const QIcon ownPicture(program_folder() + name + QStringLiteral(".svg"));
    QApplication::setWindowIcon(QIcon::fromTheme(name, ownPicture));
}
