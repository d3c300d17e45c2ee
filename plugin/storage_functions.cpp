#include "plugin/storage_functions.h"

#include "plugin/results.h"
#include "storage/options.h"
#include "storage/presign.h"
#include "storage/sv_funcs.h"

std::string MaskLinkForLog(const std::string& answer) { return maskLinkForLog(answer); }

std::string MaskOptionsForLog(const std::string& options) { return maskOptionsForLog(options); }

std::string STVN_UseCredentials(const Arguments& arguments, SvFuncs& engine) {
    return AnswerOf(engine.useCredentialsForService(arguments.text(0), arguments.text(1),
                                                         arguments.text(2), arguments.text(3)));
}

std::string STVN_ListAllBuckets(const Arguments&, SvFuncs& engine) { return engine.listBuckets(); }

std::string STVN_GetBucket(const Arguments& arguments, SvFuncs& engine) {
    return AnswerOf(engine.getBucket(arguments.text(0), arguments.text(1), arguments.text(2),
                                          arguments.text(3), arguments.text(4)));
}

std::string STVN_GetBucketProperty(const Arguments& arguments, SvFuncs& engine) {
    return engine.getBucketProperty(arguments.text(0), arguments.number(1).value_or(0));
}

std::string STVN_CreateBucket(const Arguments& arguments, SvFuncs& engine) {
    return AnswerOf(engine.createBucket(arguments.text(0)));
}

std::string STVN_DeleteBucket(const Arguments& arguments, SvFuncs& engine) {
    return AnswerOf(engine.deleteBucket(arguments.text(0)));
}

std::string STVN_GetObject(const Arguments& arguments, SvFuncs& engine) {
    return AnswerOf(engine.getObject(arguments.text(0), arguments.text(1), arguments.text(2)));
}

std::string STVN_PostObject(const Arguments& arguments, SvFuncs& engine) {
    return AnswerOf(engine.postObject(arguments.text(0), arguments.text(1), arguments.text(2),
                                           arguments.boolean(3)));
}

std::string STVN_CopyObject(const Arguments& arguments, SvFuncs& engine) {
    return AnswerOf(engine.copyObjectFromSourceBucket(arguments.text(0), arguments.text(1),
                                                           arguments.text(2), arguments.text(3)));
}

std::string STVN_DeleteObject(const Arguments& arguments, SvFuncs& engine) {
    return AnswerOf(engine.deleteObject(arguments.text(0), arguments.text(1)));
}

namespace {

// An empty minutes parameter counts as not given, like a missing one: a
// calculation that leaves the field empty wants the default lifetime.
int32_t LinkMinutes(const Arguments& arguments, uint32_t index) {
    if (isBlank(arguments.text(index))) return kDefaultPresignMinutes;
    return arguments.number(index).value_or(0);
}

}  // namespace

std::string STVN_GetPresignedURL(const Arguments& arguments, SvFuncs& engine) {
    return engine.getPresignedURL(arguments.text(0), arguments.text(1), LinkMinutes(arguments, 2));
}

std::string STVN_HeadObject(const Arguments& arguments, SvFuncs& engine) {
    return engine.headObject(arguments.text(0), arguments.text(1), arguments.text(2));
}

std::string STVN_GetPresignedLink(const Arguments& arguments, SvFuncs& engine) {
    return engine.getPresignedLink(arguments.text(0), arguments.text(1), arguments.text(2),
                                   LinkMinutes(arguments, 3), arguments.text(4));
}
