// The background transfer functions, IDs 218 to 225: each a description for
// the one wrapper shape (wrapper.h) and a body that calls the calling
// session's engine with the process's transfer registry (m_transfers) and
// the session's ID. The function table registers each as MakeRow<Info, Body>.
// Every one of them logs while logging is on, as the storage functions do;
// none of their parameters is secret.
#pragma once

#include "plugin/wrapper.h"

#include <string>

inline constexpr ParameterInfo kBeginParameters[] = {{"Folder ID"}, {"Object ID"}, {"File Path"}, {"Options"}};
inline constexpr ParameterInfo kTransferStatusParameters[] = {{"Transfer ID"}, {"Property"}};
inline constexpr ParameterInfo kTransferWaitParameters[] = {{"Transfer ID"}, {"Seconds"}};
inline constexpr ParameterInfo kFolderParameters[] = {{"Folder ID"}, {"Prefix"}, {"Folder Path"}, {"Options"}};

inline constexpr FunctionInfo kBeginUploadInfo{
    218, "STVN_BeginUpload", 3, 4, ResultForm::kString, true, kBeginParameters};
inline constexpr FunctionInfo kBeginDownloadInfo{
    219, "STVN_BeginDownload", 3, 4, ResultForm::kString, true, kBeginParameters};
inline constexpr FunctionInfo kTransferStatusInfo{
    220, "STVN_TransferStatus", 1, 2, ResultForm::kString, true, kTransferStatusParameters};
inline constexpr FunctionInfo kCancelTransferInfo{
    221, "STVN_CancelTransfer", 1, 1, ResultForm::kString, true, kTransferStatusParameters};
inline constexpr FunctionInfo kWaitTransferInfo{
    222, "STVN_WaitTransfer", 1, 2, ResultForm::kString, true, kTransferWaitParameters};
inline constexpr FunctionInfo kListTransfersInfo{
    223, "STVN_ListTransfers", 0, 0, ResultForm::kString, true};
inline constexpr FunctionInfo kUploadFolderInfo{
    224, "STVN_UploadFolder", 3, 4, ResultForm::kString, true, kFolderParameters};
inline constexpr FunctionInfo kDownloadFolderInfo{
    225, "STVN_DownloadFolder", 3, 4, ResultForm::kString, true, kFolderParameters};

std::string STVN_BeginUpload(const Call& call);
std::string STVN_BeginDownload(const Call& call);
std::string STVN_TransferStatus(const Call& call);
std::string STVN_CancelTransfer(const Call& call);
std::string STVN_WaitTransfer(const Call& call);
std::string STVN_ListTransfers(const Call& call);
std::string STVN_UploadFolder(const Call& call);
std::string STVN_DownloadFolder(const Call& call);
