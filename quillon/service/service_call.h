#pragma once
// Requests to the registration service through libPostlet.so, made from the UI thread.
#include "quillon/service/maker_libraries.h"

#include <QByteArray>
#include <optional>

// The service paths, joined directly to sys/URL.
inline constexpr char kBindingPath[] = "/swiftbill/apply/binding";
inline constexpr char kBindingListPath[] = "/swiftbill/apply/querybindinglist";
inline constexpr char kUnbindingPath[] = "/swiftbill/apply/unbinding";

// Hourglass cursor for the life of the object.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Calls the entry point on a worker thread while the UI thread keeps painting in a local event
// loop that takes no user input, so the window stays drawn but does not react. All arguments and
// the result are GBK text (the UTF-8 reply is decoded); nullopt when the call raised an error
// instead of replying.
std::optional<QByteArray> call_service(DownInfoFn entry, const QByteArray& url, const QByteArray& nsrsbh,
                                       const QByteArray& skpbh, const QByteArray& value);
