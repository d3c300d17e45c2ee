// The container functions: STVN_PutContainer (ID 214) uploads the file a
// container field holds, STVN_GetContainer (215) answers a container that
// holds an object. Both are logged like the storage functions; a container
// parameter is logged as its file name.
#pragma once

#include "plugin/wrapper.h"

inline constexpr ParameterInfo kPutContainerParameters[] = {
    {"Folder ID"}, {"Object ID"}, {"Container"}, {"Options"}};
inline constexpr ParameterInfo kGetContainerParameters[] = {{"Folder ID"}, {"Object ID"}, {"Options"}};

inline constexpr FunctionInfo kPutContainerInfo{
    214, "STVN_PutContainer", 3, 4, ResultForm::kString, true, kPutContainerParameters};
inline constexpr FunctionInfo kGetContainerInfo{
    215, "STVN_GetContainer", 2, 3, ResultForm::kContainer, true, kGetContainerParameters};

std::string STVN_PutContainer(const Call& call);
// Answers, for the log, the name of the container it stored as the result.
std::string STVN_GetContainer(const Call& call);
