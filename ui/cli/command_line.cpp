/*
 * Turns the program's arguments into a CommandLine and supplies the help text. Parsing goes in two
 * steps: a loop over the arguments sets the flags, picks the command and collects the words that
 * are not options, then a switch on the command decides what those words mean. Nothing is printed
 * or thrown for a wrong command line; the message goes into the error field, and the first one
 * ends the parse. The other fields may then be half filled, so a caller has to look at error
 * before using them.
 */
#include "ui/cli/command_line.h"

namespace tarnwell {

namespace {

// Run doubles as "no command chosen yet", so a command can be set once only. Giving the same one
// twice is refused too: the second --list in "--list --list" ends in the error.
bool SetAction(CommandLine &cl, CliAction action, const std::string &option) {
  if (cl.action != CliAction::Run) {
    cl.error = option + " cannot be combined with another command";
    return false;
  }
  cl.action = action;
  return true;
}

}  // namespace

// Options and plain words may come in any order, because the words get their meaning only after
// the loop. argv[0] is skipped, and with no further arguments the result is a Run without a
// profile.
CommandLine ParseCommandLine(int argc, const char *const *argv) {
  CommandLine cl;
  std::vector<std::string> positional;
  bool options_ended = false;
  for (int i = 1; i < argc && cl.error.empty(); ++i) {
    const std::string arg = argv[i];
    // An empty argument and a lone "-" count as plain words, and the size test also keeps arg[0]
    // off an empty string. After "--" everything lands here, which lets a profile name begin with
    // a dash.
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
    } else if (arg == "--help" || arg == "-h") {
      SetAction(cl, CliAction::Help, arg);
    } else if (arg == "--version" || arg == "-V") {
      SetAction(cl, CliAction::Version, arg);
    } else if (arg == "--list") {
      SetAction(cl, CliAction::List, arg);
    } else if (arg == "--list-names") {
      SetAction(cl, CliAction::ListNames, arg);
    } else if (arg == "--edit") {
      SetAction(cl, CliAction::Edit, arg);
    } else if (arg == "--password") {
      SetAction(cl, CliAction::Password, arg);
    } else if (arg == "--trust") {
      SetAction(cl, CliAction::Trust, arg);
    } else if (arg == "--console") {
      cl.console = true;
    } else if (arg == "--dry-run" || arg == "--preview") {
      cl.preview = true;
    } else if (arg == "--allow-deletes") {
      cl.allow_deletes = true;
    } else if (arg == "--home") {
      // The bound is checked before ++i takes the value, so the loop never reads past argv. The
      // next argument is taken as it stands, even if it starts with a dash.
      if (i + 1 >= argc) {
        cl.error = "--home needs a directory";
      } else {
        cl.home = argv[++i];
      }
    } else if (arg.rfind("--home=", 0) == 0) {
      // 7 is the length of "--home=", so "--home=/srv/x" leaves "/srv/x".
      cl.home = arg.substr(7);
    } else {
      cl.error = "unknown option " + arg;
    }
  }
  if (!cl.error.empty()) return cl;
  // This waits until the loop is over because the command may follow the flag: "--dry-run --list"
  // and "--list --dry-run" are both refused. With both flags set, the message names --dry-run.
  if ((cl.preview || cl.allow_deletes) && cl.action != CliAction::Run) {
    cl.error = std::string(cl.preview ? "--dry-run" : "--allow-deletes") + " goes with a profile to run only";
    return cl;
  }

  switch (cl.action) {
    case CliAction::Run:
      // Only the first argument names the profile; the rest are not used.
      if (!positional.empty()) cl.profile = positional.front();
      // A Run without a profile is otherwise valid, and profile then stays unset. The name is
      // stored as typed; "_" and letter case are not resolved here.
      if (cl.preview && !cl.profile) cl.error = "--dry-run needs a profile name";
      break;
    case CliAction::Edit:
      if (positional.empty()) {
        cl.error = "--edit needs a profile name";
        break;
      }
      cl.profile = positional.front();
      // "--edit Site Host=a User=b" gives the profile Site and two assignments. A name with no
      // assignments passes as well.
      cl.assignments.assign(positional.begin() + 1, positional.end());
      // Only the form is checked, not whether the key exists or the value fits. "Exclude=" passes
      // with an empty value, "=x" fails for want of a key. The search for "=" comes first, so
      // front() is not reached for an empty string. The break inside leaves this loop only, after
      // the first bad entry.
      for (const auto &a : cl.assignments)
        if (a.find('=') == std::string::npos || a.front() == '=') {
          cl.error = "\"" + a + "\" is not KEY=VALUE";
          break;
        }
      break;
    case CliAction::Password:
      // Unlike Run, extra words are an error here, so a password typed after the profile name is
      // refused rather than ignored.
      if (positional.size() != 1) {
        cl.error = "--password needs exactly one profile name";
        break;
      }
      cl.profile = positional.front();
      break;
    case CliAction::Trust:
      if (positional.size() != 1) {
        cl.error = "--trust needs exactly one profile name";
        break;
      }
      cl.profile = positional.front();
      break;
    // These four take no words at all, so "--list Site" is an error and does not list that one
    // profile.
    case CliAction::List:
    case CliAction::ListNames:
    case CliAction::Help:
    case CliAction::Version:
      if (!positional.empty()) cl.error = "unexpected argument " + positional.front();
      break;
  }
  return cl;
}

// The text is only returned; printing it is left to the caller. The ranges and exit statuses it
// states are not enforced by the parser above, so a change to them elsewhere has to be repeated
// here by hand.
std::string UsageText() {
  return "Usage: tarnwell [--home DIR] [--console] [--allow-deletes] [PROFILE]\n"
         "       tarnwell [--home DIR] --dry-run [--allow-deletes] PROFILE\n"
         "       tarnwell [--home DIR] --list\n"
         "       tarnwell [--home DIR] --edit PROFILE KEY=VALUE ...\n"
         "       tarnwell [--home DIR] --password PROFILE\n"
         "       tarnwell [--home DIR] --trust PROFILE\n"
         "\n"
         "Publishes a web site kept on the local disk to an FTP server.\n"
         "\n"
         "  PROFILE          run this profile at once and end when it is done; \"_\"\n"
         "                   stands for a space, letter case does not matter\n"
         "  --console        show the run in the terminal even when a display is\n"
         "                   available (it is used anyway without one)\n"
         "  --dry-run, --preview\n"
         "                   connect, scan both sides and print what a run would\n"
         "                   do, changing nothing on the server; exit status 0:\n"
         "                   nothing to do, 10: a run would change something\n"
         "  --allow-deletes  let this run delete more than the profile's MaxDelete\n"
         "                   share of the files on the server\n"
         "  --list           print the profiles\n"
         "  --edit           create or change a profile; keys: Name, Host, User,\n"
         "                   LocalRoot (also sets LongRoot), LongRoot, RemoteRoot,\n"
         "                   SubDirs, AllFiles, Delete, DelFromRoot, Rename, Upper,\n"
         "                   UseLongFN, AllLogs, SafeUpload (0 or 1), TimeDif,\n"
         "                   PauseFor, PauseAfter (-32768 to 32767), MaxDelete\n"
         "                   (0 to 100), Exclude, Security (tls, implicit or\n"
         "                   none), Certificate (SHA256:... or empty),\n"
         "                   Connections (1 to 8: files uploaded at once)\n"
         "  --password       set a profile's password (asked without echo on a\n"
         "                   terminal, read as one line from a pipe)\n"
         "  --trust          connect to the profile's server, show its certificate\n"
         "                   and pin it in the profile after a \"yes\" (for a server\n"
         "                   with a self-signed certificate)\n"
         "  --home DIR       keep Trnwl.ini and the logs in DIR (also TARNWELL_HOME);\n"
         "                   otherwise the program's directory when it is a\n"
         "                   portable copy, else ~/.config/tarnwell\n"
         "  -h, --help       show this text\n"
         "  -V, --version    show the version\n"
         "\n"
         "Exit status of a run in the terminal: 0 when no error or warning was\n"
         "logged, 1 when one was (see errors.log), 2 when the command line or the\n"
         "profile name is wrong.\n";
}

}  // namespace tarnwell
