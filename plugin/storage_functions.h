// The storage functions, IDs 200 to 210 and 216 on: each a description for the one wrapper
// shape (wrapper.h) and a body that reads its parameters and calls one
// operation of the calling session's engine. The function table registers each
// as MakeRow<Info, Body>.
//
// Every one of them logs while logging is on: entry, one PARAM line per
// parameter (the secret key as "********", the options text with its session
// token as "********"), the outcome and the exit; a presigned link is logged
// with its signature and token masked.
#pragma once

#include "plugin/parameters.h"
#include "plugin/wrapper.h"

#include <string>

std::string MaskOptionsForLog(const std::string& options);

inline constexpr ParameterInfo kCredentialParameters[] = {
    {"Service"}, {"Username"}, {"Password", true}, {"Optional Parameters", false, &MaskOptionsForLog}};
inline constexpr ParameterInfo kBucketParameters[] = {{"Folder ID"}};
inline constexpr ParameterInfo kListingParameters[] = {
    {"Folder ID"}, {"Prefix"}, {"Delimiter"}, {"Max Keys"}, {"Continuation Token"}};
inline constexpr ParameterInfo kPropertyParameters[] = {{"Property Name"}, {"Index"}};
inline constexpr ParameterInfo kTransferParameters[] = {
    {"Folder ID"}, {"Object ID"}, {"File Path"}, {"Delete After Post"}};
inline constexpr ParameterInfo kCopyParameters[] = {
    {"Source Folder ID"}, {"Source Object ID"}, {"Destination Folder ID"},
    {"Destination Object ID"}};
inline constexpr ParameterInfo kPresignParameters[] = {
    {"Folder ID"}, {"Object ID"}, {"Expires In Minutes (Optional)"}};

inline constexpr ParameterInfo kHeadParameters[] = {{"Folder ID"}, {"Object ID"}, {"Property"}};
inline constexpr ParameterInfo kLinkParameters[] = {
    {"Folder ID"}, {"Object ID"}, {"Method"}, {"Expires In Minutes (Optional)"}, {"Options"}};

std::string MaskLinkForLog(const std::string& answer);

inline constexpr FunctionInfo kUseCredentialsInfo{
    200, "STVN_UseCredentials", 3, 4, ResultForm::kString, true, kCredentialParameters};
inline constexpr FunctionInfo kListAllBucketsInfo{
    201, "STVN_ListAllBuckets", 0, 0, ResultForm::kString, true};
inline constexpr FunctionInfo kGetBucketInfo{
    202, "STVN_GetBucket", 1, 5, ResultForm::kString, true, kListingParameters};
inline constexpr FunctionInfo kGetBucketPropertyInfo{
    203, "STVN_GetBucketProperty", 2, 2, ResultForm::kString, true, kPropertyParameters};
inline constexpr FunctionInfo kCreateBucketInfo{
    204, "STVN_CreateBucket", 1, 1, ResultForm::kString, true, kBucketParameters};
inline constexpr FunctionInfo kDeleteBucketInfo{
    205, "STVN_DeleteBucket", 1, 1, ResultForm::kString, true, kBucketParameters};
inline constexpr FunctionInfo kGetObjectInfo{
    206, "STVN_GetObject", 3, 3, ResultForm::kString, true, kTransferParameters};
inline constexpr FunctionInfo kPostObjectInfo{
    207, "STVN_PostObject", 3, 4, ResultForm::kString, true, kTransferParameters};
inline constexpr FunctionInfo kCopyObjectInfo{
    208, "STVN_CopyObject", 4, 4, ResultForm::kString, true, kCopyParameters};
inline constexpr FunctionInfo kDeleteObjectInfo{
    209, "STVN_DeleteObject", 2, 2, ResultForm::kString, true, kTransferParameters};
inline constexpr FunctionInfo kGetPresignedURLInfo{
    210, "STVN_GetPresignedURL", 2, 3, ResultForm::kString, true, kPresignParameters,
    &MaskLinkForLog};

inline constexpr FunctionInfo kHeadObjectInfo{
    216, "STVN_HeadObject", 2, 3, ResultForm::kString, true, kHeadParameters};
inline constexpr FunctionInfo kGetPresignedLinkInfo{
    217, "STVN_GetPresignedLink", 3, 5, ResultForm::kString, true, kLinkParameters, &MaskLinkForLog};

std::string STVN_UseCredentials(const Call& call);
std::string STVN_ListAllBuckets(const Call& call);
std::string STVN_GetBucket(const Call& call);
std::string STVN_GetBucketProperty(const Call& call);
std::string STVN_CreateBucket(const Call& call);
std::string STVN_DeleteBucket(const Call& call);
std::string STVN_GetObject(const Call& call);
std::string STVN_PostObject(const Call& call);
std::string STVN_CopyObject(const Call& call);
std::string STVN_DeleteObject(const Call& call);
std::string STVN_GetPresignedURL(const Call& call);
std::string STVN_HeadObject(const Call& call);
std::string STVN_GetPresignedLink(const Call& call);
