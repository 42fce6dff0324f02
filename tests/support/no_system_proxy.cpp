// Test processes never consult this machine's proxy settings: a proxy configured here would
// reroute the tests' local sockets, and the lookup thread that Qt starts for it ends so late
// at exit that the leak checker can find that thread's bookkeeping orphaned.
#include <QNetworkProxyFactory>

namespace {

struct NoSystemProxy {
    NoSystemProxy() { QNetworkProxyFactory::setUseSystemConfiguration(false); }
} const noSystemProxy;

} // namespace
