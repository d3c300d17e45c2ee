#include "plugin/transfer_functions.h"

#include "plugin/globals.h"
#include "plugin/host_paths.h"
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
    return call.engine.beginUpload(Transfers(), call.session, call.text(0), call.text(1), call.text(2),
                                   call.text(3), HostPathConverter(call.env));
}

std::string STVN_BeginDownload(const Call& call) {
    return call.engine.beginDownload(Transfers(), call.session, call.text(0), call.text(1), call.text(2),
                                     call.text(3), HostPathConverter(call.env));
}

std::string STVN_TransferStatus(const Call& call) {
    return call.engine.transferStatus(Transfers(), call.session, call.text(0), call.text(1));
}

std::string STVN_CancelTransfer(const Call& call) {
    return AnswerOf(call.engine.cancelTransfer(Transfers(), call.session, call.text(0)));
}

std::string STVN_WaitTransfer(const Call& call) {
    return call.engine.waitTransfer(Transfers(), call.session, call.text(0), call.text(1));
}

std::string STVN_ListTransfers(const Call& call) { return call.engine.listTransfers(Transfers(), call.session); }

std::string STVN_UploadFolder(const Call& call) {
    return call.engine.uploadFolder(Transfers(), call.session, call.text(0), call.text(1), call.text(2),
                                    call.text(3), HostPathConverter(call.env));
}

std::string STVN_DownloadFolder(const Call& call) {
    return call.engine.downloadFolder(Transfers(), call.session, call.text(0), call.text(1), call.text(2),
                                      call.text(3), HostPathConverter(call.env));
}
