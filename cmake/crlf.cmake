# A text file with Windows line endings, for the Windows packages (older
# Notepads show a file of bare LFs as one line):
#   cmake -DINPUT=in -DOUTPUT=out -P crlf.cmake
file(READ "${INPUT}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
