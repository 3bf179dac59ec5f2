/*
 * Holds the converter's messages in one table and fills in their single placeholder. formatString
 * starts from loadString's copy, so the table itself stays unchanged, and an unknown number runs
 * through both as an empty text.
 */
#include "util/fileconvert/strings.h"

#include <map>

namespace zarn::fileconvert {

std::string loadString(int id) {
    // Built on the first call and kept for later ones; the language makes that first construction
    // happen once even when threads meet here. Each number must match its StringId, as callers
    // reach a text by number alone.
    static const std::map<int, std::string> table = {
        {102, "File conversion successfully completed"},
        {103, "File is not a valid Velotrace signal file"},
        {120, "The file needs to be converted with Zarn Quenlith before being use in this case."},
        {121, "The last operation was aborted."},
        {122, "File conversion successfully completed. \r\n%i records were created."},
        {124, "Unable to find any files matching the mask"},
        {125, "(Complete data from header)"},
        {126, "(Partial or no data from header)"},
        {127, "The file mask field cannot be empty."},
        {128, "1 record was found for conversion."},
        {129, "%i files were found for conversion."},
        {130, "Conversion aborted.\r\nInvalid Sample Size"},
        {131, "Conversion aborted.\r\nSample Resolution cannot be empty"},
        {132, "Conversion aborted.\r\nInvalid Sample Resolution"},
        {133, "Conversion aborted.\r\nSample Offset cannot be empty"},
        {135, "Conversion aborted.\r\nInvalid Sample Rate"},
        {136, "Conversion aborted.\r\nInvalid Input Range"},
        {137, "Conversion aborted.\r\nInvalid DC offset"},
        {140, "Conversion aborted.\r\nThe input file cannot be empty."},
        {141, "Error: The input file cannot be empty."},
        {142, "Error: %s file is empty."},
        {143, "Error: The input file has no sample values detected."},
        {144, "Error: %s is not recognized as a parameter."},
        {145, "Error: need to specify both input and output file."},
        {200, "Usage: ZarnFileConverter /nogui /if:InputFile /of:OutputFile [/ss:sample size]\n"
              "[/so:sample offset] [/re:sample resolution] [/sr:sample rate] [/ta:trigger "
              "address]\n[/ir:input range in mV] [/dc:DC offset in mV] [/batch]\n or\n "
              "ZarnFileConverter /nogui /if:InputFile /of:Outputfile [/time] [/ft:Filetype "
              "(Dec; hex;Volts)]"},
    };
    auto found = table.find(id);
    return found == table.end() ? std::string() : found->second;
}

std::string formatString(int id, const std::string& argument) {
    std::string text = loadString(id);
    // The argument is put in as plain text and not read as a format, so a '%' in a file name
    // survives. Only the first placeholder found is replaced: number 129 with "3" gives "3 files
    // were found for conversion." A text without one comes back unchanged and the argument is
    // dropped.
    for (const char* directive : {"%s", "%i"}) {
        auto at = text.find(directive);
        if (at != std::string::npos)
            return text.replace(at, 2, argument);
    }
    return text;
}

} // namespace zarn::fileconvert
