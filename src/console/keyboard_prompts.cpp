// The keyboard operations of the tool over DOS console input without echo: the status
// check, the read, the drain, the two key waits and the yes/no question. An extended key
// is always consumed whole (0 and its second code), so its second code can never pass for
// a letter or for Enter.
#include "console/keyboard_prompts.h"

#include "display/text_output.h"
#include "pc/dos/keyboard.h"

uint8_t read_key()
{
    return dos_read_key();
}

void drain_keys()
{
    while (key_waiting()) read_key();
}

void wait_for_key()
{
    if (read_key() == 0) read_key();
}

void wait_for_plain_key()
{
    while (read_key() == 0) read_key();
}

int ask_yes_no()
{
    int answer = -1;  // none yet
    for (;;) {
        uint8_t c = read_key();
        int letter = c | 0x20;
        if (letter == 'y' || letter == 'n') {
            if (answer != -1) print_text("\b");
            const char echo[2] = {static_cast<char>(c), '\0'};
            print_text(echo);
            answer = letter == 'y';
        } else if (c == 0) {
            read_key();
        }
        if (answer != -1 && c == 13) return answer;
    }
}
