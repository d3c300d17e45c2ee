#include "plugin/container_functions.h"

#include "plugin/container_values.h"
#include "plugin/results.h"
#include "storage/sv_funcs.h"

std::string STVN_PutContainer(const Call& call) {
    HostContainerFile file(call.arguments.vect(), 2);
    return AnswerOf(call.engine.putContainer(call.text(0), call.text(1), file, call.text(3)));
}

std::string STVN_GetContainer(const Call& call) {
    HostContainerBuilder builder(call.result);
    const std::optional<std::string> name =
        call.engine.getContainer(call.text(0), call.text(1), call.text(2), builder);
    return name ? "container " + *name : kErrorResult;
}
