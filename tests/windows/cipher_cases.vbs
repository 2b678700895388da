' The component created through its ProgID and called from VBScript, a client
' of the system's own: every case of cipher_cases.txt (the first argument).
' Variables go to the component as references to the variants that hold them.
' Prints each failed case and exits with the number of failures.
Option Explicit
Dim cipher, fso, table, line, f, status, output, text, bytes, cases, failures
Set cipher = CreateObject("VeloraUtilities.Encryption")
Set fso = CreateObject("Scripting.FileSystemObject")
Set table = fso.OpenTextFile(WScript.Arguments(0), 1)
cases = 0
failures = 0
Do Until table.AtEndOfStream
    line = table.ReadLine
    If Len(line) > 0 And Left(line, 1) <> "#" Then
        f = Split(line, "|")
        output = "(untouched)"
        text = f(2)
        bytes = Empty
        Select Case f(0)
            Case "encrypt"
                status = cipher.encrypt(f(1), text, output)
            Case "decrypt"
                status = cipher.decrypt(f(1), text, output)
            Case "textToHex"
                status = cipher.stringToBytes(text, bytes)
                If status = 1 Then status = cipher.bytesToHex(bytes, output)
            Case "hexToText"
                status = cipher.hexToBytes(text, bytes)
                If status = 1 Then status = cipher.bytesToString(bytes, output)
        End Select
        cases = cases + 1
        If CStr(status) <> f(3) Or output <> f(4) Then
            WScript.Echo "FAILED " & line & " -> " & status & "|" & output
            failures = failures + 1
        End If
    End If
Loop
WScript.Echo cases & " cases, " & failures & " failed"
WScript.Quit failures
