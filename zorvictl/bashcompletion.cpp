/*
 * Builds the bash completion script as one string, with commands and options taken from the
 * program's own tables. The generated function first completes the value of the option before the
 * cursor, then scans the earlier words for a command, and finally offers options, commands, ports
 * or nothing.
 */
#include "zorvictl/bashcompletion.h"

#include <cstring>

#include "zorvictl/commands.h"
#include "zorvictl/options.h"

namespace {

// The words bash offers for the value of an option with this value name.
std::string valueCompletion(const char* valueName) {
    if (std::strcmp(valueName, "PATH") == 0 || std::strcmp(valueName, "FILE") == 0)
        return R"sh(COMPREPLY=($(compgen -f -- "$cur")))sh";
    // The port list is a shell function call inside the generated text, so it runs at each
    // completion and shows the devices present then.
    if (std::strcmp(valueName, "NAME") == 0) return R"sh(COMPREPLY=($(compgen -W "$(_zorvictl_ports)" -- "$cur")))sh";
    if (std::strcmp(valueName, "FORMAT") == 0) return R"sh(COMPREPLY=($(compgen -W "text kv json" -- "$cur")))sh";
    return "COMPREPLY=()";  // a number: nothing to offer
}

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

}  // namespace

std::string bashCompletionScript() {
    std::vector<std::string> commands, options, valued;
    std::string valueCases;
    for (const CommandSpec& spec : commandTable()) commands.push_back(spec.name);
    for (const OptionSpec& spec : optionTable()) {
        options.push_back(spec.name);
        if (spec.shortName) options.push_back(spec.shortName);
        if (!spec.valueName) continue;
        valued.push_back(spec.name);
        // One case arm per option that takes a value. Its return keeps the later steps from
        // replacing the value's suggestions with commands or options.
        valueCases += std::string("        ") + spec.name + ") " + valueCompletion(spec.valueName) + "; return ;;\n";
    }
    // Names are joined with | into a single case pattern. At least one option must take a value,
    // since bash rejects an arm with an empty pattern.
    std::string valuedPattern;
    for (const std::string& name : valued) valuedPattern += (valuedPattern.empty() ? "" : "|") + name;

    // The scan must step over option values, or a value would be taken for the command. For
    // "--format = json port", i goes from 1 to 2 for the =, to 3 for json, and the loop's own step
    // reaches port at 4. Without the =, only one extra step is made.
    return "# bash completion for zorvictl, made by `zorvictl --bash-completion` from its own tables.\n"
           "_zorvictl_ports() {\n"
           "    compgen -G '/dev/ttyUSB*'; compgen -G '/dev/ttyACM*'; compgen -G '/dev/ttyS*'; compgen -G "
           "'/dev/pts/[0-9]*'\n"
           "}\n"
           "_zorvictl() {\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} i command=\n"
           "    # bash splits --format=json at the '=': the option is then the word before it.\n"
           "    [[ $cur == = ]] && cur=\n"
           "    [[ $prev == = ]] && prev=${COMP_WORDS[COMP_CWORD-2]}\n"
           "    case $prev in\n" +
           valueCases +
           "    esac\n"
           "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
           "        case ${COMP_WORDS[i]} in\n"
           "            " +
           valuedPattern +
           ") [[ ${COMP_WORDS[i+1]} == = ]] && ((i++)); ((i++)) ;;\n"
           "            =|-*) ;;\n"
           "            *) command=${COMP_WORDS[i]}; break ;;\n"
           "        esac\n"
           "    done\n"
           "    if [[ $cur == -* ]]; then\n"
           "        COMPREPLY=($(compgen -W \"" +
           joined(options) +
           "\" -- \"$cur\"))\n"
           "    elif [[ -z $command ]]; then\n"
           "        COMPREPLY=($(compgen -W \"" +
           joined(commands) +
           "\" -- \"$cur\"))\n"
           "    elif [[ $command == port ]]; then\n"
           "        COMPREPLY=($(compgen -W \"$(_zorvictl_ports)\" -- \"$cur\"))\n"
           "    else\n"
           "        COMPREPLY=()\n"
           "    fi\n"
           "}\n"
           "complete -F _zorvictl zorvictl\n";
}
