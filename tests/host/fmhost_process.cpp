#include "fmhost_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// A file in a fresh temporary folder, removed with it.
class TempFiles {
public:
    TempFiles() {
        char pattern[] = "/tmp/fmhost-test-XXXXXX";
        m_folder = mkdtemp(pattern);
    }
    ~TempFiles() {
        for (const char* name : {"/in", "/out", "/err"}) std::remove((m_folder + name).c_str());
        rmdir(m_folder.c_str());
    }
    std::string path(const char* name) const { return m_folder + name; }

private:
    std::string m_folder;
};

std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

void redirect(const std::string& path, int flags, int target) {
    int fd = open(path.c_str(), flags, 0600);
    if (fd < 0 || dup2(fd, target) < 0) _exit(127);
    close(fd);
}

}  // namespace

FmhostRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& input) {
    TempFiles files;
    std::ofstream(files.path("/in"), std::ios::binary) << input;
    // A cross-built fmhost is foreign to the kernel, which has no handler for
    // it unless binfmt_misc is set up: it is started through the emulator.
    const std::string emulator = FMHOST_EMULATOR;
    std::vector<char*> argv;
    if (!emulator.empty()) argv.push_back(const_cast<char*>(emulator.c_str()));
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    FmhostRun run;
    pid_t child = fork();
    if (child == 0) {
        redirect(files.path("/in"), O_RDONLY, STDIN_FILENO);
        redirect(files.path("/out"), O_WRONLY | O_CREAT | O_TRUNC, STDOUT_FILENO);
        redirect(files.path("/err"), O_WRONLY | O_CREAT | O_TRUNC, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    run.out = contentOf(files.path("/out"));
    run.err = contentOf(files.path("/err"));
    return run;
}
