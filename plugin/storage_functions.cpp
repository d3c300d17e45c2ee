#include "plugin/storage_functions.h"

#include "plugin/host_paths.h"
#include "plugin/results.h"
#include "storage/options.h"
#include "storage/presign.h"
#include "storage/sv_funcs.h"

std::string MaskLinkForLog(const std::string& answer) { return maskLinkForLog(answer); }

std::string MaskOptionsForLog(const std::string& options) { return maskOptionsForLog(options); }

std::string STVN_UseCredentials(const Call& call) {
    return AnswerOf(call.engine.useCredentialsForService(call.text(0), call.text(1), call.text(2),
                                                         call.text(3), HostPathConverter(call.env)));
}

std::string STVN_ListAllBuckets(const Call& call) { return call.engine.listBuckets(); }

std::string STVN_GetBucket(const Call& call) {
    return AnswerOf(call.engine.getBucket(call.text(0), call.text(1), call.text(2),
                                          call.text(3), call.text(4)));
}

std::string STVN_GetBucketProperty(const Call& call) {
    return call.engine.getBucketProperty(call.text(0), call.number(1).value_or(0));
}

std::string STVN_CreateBucket(const Call& call) {
    return AnswerOf(call.engine.createBucket(call.text(0)));
}

std::string STVN_DeleteBucket(const Call& call) {
    return AnswerOf(call.engine.deleteBucket(call.text(0)));
}

std::string STVN_GetObject(const Call& call) {
    return AnswerOf(call.engine.getObject(call.text(0), call.text(1),
                                          call.text(2), HostPathConverter(call.env)));
}

std::string STVN_PostObject(const Call& call) {
    return AnswerOf(call.engine.postObject(call.text(0), call.text(1),
                                           call.text(2), call.boolean(3),
                                           HostPathConverter(call.env)));
}

std::string STVN_CopyObject(const Call& call) {
    return AnswerOf(call.engine.copyObjectFromSourceBucket(call.text(0), call.text(1),
                                                           call.text(2), call.text(3)));
}

std::string STVN_DeleteObject(const Call& call) {
    return AnswerOf(call.engine.deleteObject(call.text(0), call.text(1)));
}

namespace {

// An empty minutes parameter counts as not given, like a missing one: a
// calculation that leaves the field empty wants the default lifetime.
int32_t LinkMinutes(const Arguments& arguments, uint32_t index) {
    if (isBlank(arguments.text(index))) return kDefaultPresignMinutes;
    return arguments.number(index).value_or(0);
}

}  // namespace

std::string STVN_GetPresignedURL(const Call& call) {
    return call.engine.getPresignedURL(call.text(0), call.text(1),
                                       LinkMinutes(call.arguments, 2));
}

std::string STVN_HeadObject(const Call& call) {
    return call.engine.headObject(call.text(0), call.text(1), call.text(2));
}

std::string STVN_GetPresignedLink(const Call& call) {
    return call.engine.getPresignedLink(call.text(0), call.text(1), call.text(2),
                                   LinkMinutes(call.arguments, 3), call.text(4));
}
