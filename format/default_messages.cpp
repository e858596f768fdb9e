/*
 * Keeps the built-in English texts in one list of id and UTF-16 text pairs and looks single texts
 * up by id. The list is built once and shared: defaultMessageText() searches the very list that
 * defaultMessages() hands out, so an entry added there is found both ways. Placeholders such as
 * {0} and line breaks are stored literally, and nothing here fills them in.
 */
#include "default_messages.h"

namespace runko::format {

const std::vector<MessageEntry>& defaultMessages() {
    // A function-local static is built on the first call, while concurrent first callers wait for
    // it, and then lives until the program ends. References to the list and pointers to its texts
    // therefore stay valid between calls.
    static const std::vector<MessageEntry> messages = {
        {msgNumber(Msg::ErrorCaption), u"Error"},
        {msgNumber(Msg::NoJvmFound),
         u"No JVM could be found on your system.\nPlease define RUNKO_JAVA_HOME to point to an installed JDK or JRE\n"
         u"or download a JRE from https://adoptium.net/."},
        {msgNumber(Msg::JvmOnPathDamaged),
         u"The JVM found in your path is damaged.\nPlease reinstall or define RUNKO_JAVA_HOME\nto point to an "
         u"installed JDK or JRE."},
        {msgNumber(Msg::VariableNotWorkingJvm),
         u"The {0} environment variable does not\npoint to a working JDK or JRE."},
        {msgNumber(Msg::JvmAtDamaged),
         u"The JVM found at {0} is damaged.\nPlease reinstall or define RUNKO_JAVA_HOME\nto point to an installed JDK "
         u"or JRE."},
        {msgNumber(Msg::JvmCouldNotStart),
         u"The JVM could not be started. The maximum heap size (-Xmx) might be too large or an antivirus or firewall "
         u"tool could block the execution."},
        {msgNumber(Msg::FileNotFoundOrEmpty), u"File or directory {0} not found or empty"},
        {msgNumber(Msg::WrongParameterUsage), u"Wrong Parameter Usage"},
        {msgNumber(Msg::VariableMustBeDefined), u"The environment variable {0} has to be defined"},
        {msgNumber(Msg::InternalError), u"An internal error occurred (error code: {0})"},
        {msgNumber(Msg::MainClassNotLoaded), u"Couldn't load main class."},
        {msgNumber(Msg::MainMethodNotFound), u"Main method not found."},
        {msgNumber(Msg::Error), u"Error"},
        {msgNumber(Msg::Ok), u"Ok"},
        {msgNumber(Msg::ErrorStartingUp), u"An error occurred while starting up {0}:"},
        {msgNumber(Msg::NeedPowerUser), u"You must be at least Poweruser to run this program."},
        {msgNumber(Msg::NoJvmFoundBits),
         u"No JVM could be found on your system.\nPlease define RUNKO_JAVA_HOME to point to an installed {0}-bit JDK "
         u"or JRE\n"
         u"or download a JRE from https://adoptium.net/."},
        {msgNumber(Msg::Variable32BitNotWorking),
         u"The {0} environment variable does not\npoint to a working 32-bit JDK or JRE."},
        {msgNumber(Msg::Variable64BitNotWorking),
         u"The {0} environment variable does not\npoint to a working 64-bit JDK or JRE."},
        {msgNumber(Msg::JvmAtDamaged32),
         u"The JVM found at {0} is damaged.\nPlease reinstall or define RUNKO_JAVA_HOME\nto point to an installed "
         u"32-bit JDK or JRE."},
        {msgNumber(Msg::JvmAtDamaged64),
         u"The JVM found at {0} is damaged.\nPlease reinstall or define RUNKO_JAVA_HOME\nto point to an installed "
         u"64-bit JDK or JRE."},
        {msgNumber(Msg::CouldNotUnpackJvm), u"Could not unpack the JVM. Antivirus software is probably interfering."},
        {kServiceDescriptionId, u""},
    };
    return messages;
}

// A linear search by id, so it does not depend on the order of the list. The pointer leads into
// the shared static list and must not be freed by the caller. Ids are unique here while texts are
// not: 1000 and 1012 both read "Error".
const std::u16string* defaultMessageText(int32_t id) {
    for (const MessageEntry& entry : defaultMessages()) {
        if (entry.id == id) return &entry.text;
    }
    return nullptr;
}

}  // namespace runko::format
