#include "default_messages.h"

namespace runko::format {

const std::vector<MessageEntry>& defaultMessages() {
    static const std::vector<MessageEntry> messages = {
        {1000, u"Error"},
        {1001,
         u"No JVM could be found on your system.\nPlease define RUNKO_JAVA_HOME to point to an installed JDK or JRE\n"
         u"or download a JRE from https://adoptium.net/."},
        {1002,
         u"The JVM found in your path is damaged.\nPlease reinstall or define RUNKO_JAVA_HOME\nto point to an "
         u"installed JDK or JRE."},
        {1003, u"The {0} environment variable does not\npoint to a working JDK or JRE."},
        {1004,
         u"The JVM found at {0} is damaged.\nPlease reinstall or define RUNKO_JAVA_HOME\nto point to an installed JDK "
         u"or JRE."},
        {1005,
         u"The JVM could not be started. The maximum heap size (-Xmx) might be too large or an antivirus or firewall "
         u"tool could block the execution."},
        {1006, u"File or directory {0} not found or empty"},
        {1007, u"Wrong Parameter Usage"},
        {1008, u"The environment variable {0} has to be defined"},
        {1009, u"An internal error occurred (error code: {0})"},
        {1010, u"Couldn't load main class."},
        {1011, u"Main method not found."},
        {1012, u"Error"},
        {1013, u"Ok"},
        {1014, u"An error occurred while starting up {0}:"},
        {1015, u"You must be at least Poweruser to run this program."},
        {1016,
         u"No JVM could be found on your system.\nPlease define RUNKO_JAVA_HOME to point to an installed {0}-bit JDK "
         u"or JRE\n"
         u"or download a JRE from https://adoptium.net/."},
        {1017, u"The {0} environment variable does not\npoint to a working 32-bit JDK or JRE."},
        {1018, u"The {0} environment variable does not\npoint to a working 64-bit JDK or JRE."},
        {1019,
         u"The JVM found at {0} is damaged.\nPlease reinstall or define RUNKO_JAVA_HOME\nto point to an installed "
         u"32-bit JDK or JRE."},
        {1020,
         u"The JVM found at {0} is damaged.\nPlease reinstall or define RUNKO_JAVA_HOME\nto point to an installed "
         u"64-bit JDK or JRE."},
        {1021, u"Could not unpack the JVM. Antivirus software is probably interfering."},
        {kServiceDescriptionId, u""},
    };
    return messages;
}

const std::u16string* defaultMessageText(int32_t id) {
    for (const MessageEntry& entry : defaultMessages()) {
        if (entry.id == id) return &entry.text;
    }
    return nullptr;
}

}  // namespace runko::format
