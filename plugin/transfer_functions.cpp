#include "plugin/transfer_functions.h"

#include "plugin/globals.h"
#include "plugin/results.h"
#include "storage/sv_funcs.h"

#include <stdexcept>

namespace {

// Made with the engines at init and stopped before them, so a call, which
// holds an engine, always finds it.
BackgroundTransfers& Transfers() {
    if (!m_transfers) throw std::logic_error("the plug-in is not running");
    return *m_transfers;
}

}  // namespace

std::string STVN_BeginUpload(const Call& call) {
    const Arguments& in = call.arguments;
    return call.engine.beginUpload(Transfers(), call.session, in.text(0), in.text(1), in.text(2), in.text(3));
}

std::string STVN_BeginDownload(const Call& call) {
    const Arguments& in = call.arguments;
    return call.engine.beginDownload(Transfers(), call.session, in.text(0), in.text(1), in.text(2), in.text(3));
}

std::string STVN_TransferStatus(const Call& call) {
    return call.engine.transferStatus(Transfers(), call.session, call.arguments.text(0), call.arguments.text(1));
}

std::string STVN_CancelTransfer(const Call& call) {
    return AnswerOf(call.engine.cancelTransfer(Transfers(), call.session, call.arguments.text(0)));
}

std::string STVN_WaitTransfer(const Call& call) {
    return call.engine.waitTransfer(Transfers(), call.session, call.arguments.text(0), call.arguments.text(1));
}

std::string STVN_ListTransfers(const Call& call) { return call.engine.listTransfers(Transfers(), call.session); }
