#pragma once
// Where the simulated device keeps its profile and its state: beside the library itself.
#include <QString>

namespace device_files {

QString folder();
inline QString profile()
{
    return folder() + QStringLiteral("devqry.ini");
}
inline QString state()
{
    return folder() + QStringLiteral("devqry_state.ini");
}

} // namespace device_files
