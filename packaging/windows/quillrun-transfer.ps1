<#
quillrun-transfer.ps1: one scheduled transfer of a booking file, for a task of the Windows Task
Scheduler that starts it every few minutes (quillrun-transfer.xml). Start it, as the account
that owns the installation's log folder and working folder (a service account, never an
administrator), in quillrun's working folder, two levels below the installation folder, so
that the transfer log and the journals land in ..\..\Parvelion_php\log\:

  cd INSTALLATION\terminal\import
  powershell.exe -NoProfile -ExecutionPolicy Bypass -File quillrun-transfer.ps1 CONFIG SOURCE TARGET DONE_DIR

Without SOURCE there is nothing to do. Otherwise it runs "quillrun.exe CONFIG SOURCE TARGET"
and acts on its exit code:
  0      done: SOURCE is moved into DONE_DIR as NAME.YYYYMMDDHHMMSS, and a copy of TARGET
         beside it under the same stamp (TARGET itself stays for whatever reads it, until
         the next run empties it); exit 0
  94     stopped at a line: SOURCE and TARGET stay; the next start runs the same file again
         and the journal resumes it at that line; exit 94, so that the stop shows
  95     another run is transferring SOURCE: nothing touched, the next start tries again;
         exit 0
  91, 92, 93  the installation needs mending (SOURCE, TARGET, database connection or
         CONFIG); the files stay; the code is passed on
  96     the journal found for SOURCE is damaged or not trusted and nothing was done: the
         files stay until an operator has looked; the code is passed on
  other  255 (a wrong call), or a run ended from outside: the files stay; the code is passed on
quillrun's console output is shown only for a code other than 0 and 95, its last 50 lines at
most: a large file prints a line per time booking, and the cause of a stop comes last. The
transfer log records every run. A second quillrun-transfer.ps1 started in the same working
folder while one runs exits 0 at once (it holds quillrun-transfer.lock there open for itself
alone), so a SOURCE is never transferred again between its run's end and its move.
The wrapper's own failures exit 2, with one line: a wrong call; no ..\..\Parvelion_php\log,
or one this account cannot write (folder, QuillrunLog.txt or a journal there): quillrun would
then keep neither log nor journal, and a rerun after a stop would write access bookings,
events and requests a second time; a working folder in which it cannot create its lock; no
quillrun.exe to start; or a DONE_DIR that cannot take the files.
The environment variable QUILLRUN names the program to start (default: quillrun.exe in the
wrapper's own folder, else on the PATH).
#>
$ErrorActionPreference = 'Stop'
Set-StrictMode -Version 2.0
$me = 'quillrun-transfer'

# Writes the wrapper's own failure and ends with exit code 2.
function Fail([string]$why) {
    Write-Output "${me}: $why"
    exit 2
}

if ($args.Count -ne 4) {
    Write-Output "usage: $me CONFIG SOURCE TARGET DONE_DIR (in quillrun's working folder)"
    exit 2
}
$config = [string]$args[0]
$source = [string]$args[1]
$target = [string]$args[2]
$doneDir = [string]$args[3]
$here = (Get-Location).ProviderPath
# .NET's calls below resolve relative names against the process's folder, which Set-Location
# does not move: it is set to the working folder too.
[System.Environment]::CurrentDirectory = $here
$account = [System.Security.Principal.WindowsIdentity]::GetCurrent().Name

# Whether this account may create and remove a file in the folder dir.
function Test-FolderWritable([string]$dir) {
    $probe = Join-Path $dir (".$me-probe-" + $PID)
    try {
        [System.IO.File]::WriteAllText($probe, '')
        Remove-Item -LiteralPath $probe -Force
        return $true
    } catch {
        return $false
    }
}

# Whether this account may open the existing file path for reading and writing.
function Test-FileWritable([string]$path) {
    try {
        $stream = [System.IO.File]::Open($path, 'Open', 'ReadWrite', 'ReadWrite')
        $stream.Close()
        return $true
    } catch {
        return $false
    }
}

$logDir = Join-Path (Join-Path (Join-Path $here '..') '..') 'Parvelion_php\log'
if (-not (Test-Path -LiteralPath $logDir -PathType Container)) {
    Fail "no ..\..\Parvelion_php\log below ${here}: start it two levels below the installation folder"
}
# quillrun creates, renames and removes the log and the journals there as this account; a
# folder or a log made by an administrator leaves it without them.
$logPath = (Resolve-Path -LiteralPath $logDir).ProviderPath
if (-not (Test-FolderWritable $logPath)) {
    Fail "$logPath is not writable for ${account}: the transfer log and the journals go there (icacls `"$logPath`" /grant `"${account}:(OI)(CI)M`")"
}
foreach ($file in @(Get-ChildItem -LiteralPath $logPath -File | Where-Object { $_.Name -eq 'QuillrunLog.txt' -or $_.Name -like 'Quillrun-*.journal' })) {
    if (-not (Test-FileWritable $file.FullName)) {
        Fail "$($file.FullName) is not writable for $account (icacls `"$($file.FullName)`" /grant `"${account}:M`")"
    }
}

$quillrun = $env:QUILLRUN
if (-not $quillrun) {
    $quillrun = Join-Path $PSScriptRoot 'quillrun.exe'
    if (-not (Test-Path -LiteralPath $quillrun -PathType Leaf)) { $quillrun = 'quillrun.exe' }
}
$found = Get-Command $quillrun -CommandType Application -ErrorAction SilentlyContinue | Select-Object -First 1
if (-not $found) {
    Fail "$quillrun is not found (in the wrapper's folder or on the PATH): set PATH or QUILLRUN"
}

# One transfer at a time in this working folder: the lock file is held open for this process
# alone; a start while one runs has nothing to do. The lock goes with the process, however it
# ends, and is not handed to quillrun.
$lockPath = Join-Path $here 'quillrun-transfer.lock'
try {
    $lock = [System.IO.File]::Open($lockPath, 'OpenOrCreate', 'ReadWrite', 'None')
} catch [System.IO.IOException] {
    exit 0
} catch {
    Fail "cannot write quillrun-transfer.lock in ${here}: it and the working folder must be writable for $account"
}

try {
    if (-not (Test-Path -LiteralPath $source)) { exit 0 }
    # DONE_DIR must be there before the run: a file that went through and stayed would be
    # booked again whole at the next start.
    try {
        New-Item -ItemType Directory -Path $doneDir -Force | Out-Null
    } catch {
    }
    if (-not (Test-Path -LiteralPath $doneDir -PathType Container) -or -not (Test-FolderWritable $doneDir)) {
        Fail "$doneDir cannot take the transferred files; $source is not transferred"
    }

    # The run's console output, shown below when it did not go through. quillrun writes its
    # messages in Windows-1252; standard output and error are read as such, each to its end.
    $start = New-Object System.Diagnostics.ProcessStartInfo
    $start.FileName = $found.Path
    $start.Arguments = (@($config, $source, $target) | ForEach-Object { '"' + ($_ -replace '"', '\"') + '"' }) -join ' '
    $start.WorkingDirectory = $here
    $start.UseShellExecute = $false
    $start.RedirectStandardOutput = $true
    $start.RedirectStandardError = $true
    $start.StandardOutputEncoding = [System.Text.Encoding]::GetEncoding(1252)
    $start.StandardErrorEncoding = [System.Text.Encoding]::GetEncoding(1252)
    $process = [System.Diagnostics.Process]::Start($start)
    $standardOutput = $process.StandardOutput.ReadToEndAsync()
    $standardError = $process.StandardError.ReadToEndAsync()
    $process.WaitForExit()
    $output = $standardOutput.Result + $standardError.Result
    # quillrun's -1 (a wrong call) as the 255 that a calling script on Linux sees.
    $rc = $process.ExitCode
    if ($rc -lt 0) { $rc = $rc -band 0xFF }

    # Prints the run's console output, its last 50 lines at most, with the number left out.
    function Show-Output {
        $lines = @($output -split "`r?`n")
        if ($lines.Count -gt 0 -and $lines[-1] -eq '') { $lines = @($lines | Select-Object -SkipLast 1) }
        if ($lines.Count -eq 0) { return }
        if ($lines.Count -gt 50) {
            Write-Output "${me}: $($lines.Count - 50) of the $($lines.Count) lines of quillrun's output left out, the last 50 follow"
            $lines = @($lines | Select-Object -Last 50)
        }
        $lines | ForEach-Object { Write-Output $_ }
    }

    switch ($rc) {
        0 {
            $stamp = Get-Date -Format 'yyyyMMddHHmmss'
            $name = Split-Path -Leaf $source
            $suffix = ''
            $n = 0
            while (Test-Path -LiteralPath (Join-Path $doneDir "$name.$stamp$suffix")) {
                $n++
                $suffix = "-$n"
            }
            try {
                Move-Item -LiteralPath $source -Destination (Join-Path $doneDir "$name.$stamp$suffix")
            } catch {
                Fail "$source was transferred but cannot be moved into ${doneDir}; move it before the next start, or it is booked again"
            }
            try {
                Copy-Item -LiteralPath $target -Destination (Join-Path $doneDir ((Split-Path -Leaf $target) + ".$stamp$suffix"))
            } catch {
                Fail "$target cannot be copied into ${doneDir}: $($_.Exception.Message)"
            }
        }
        95 {
        }
        94 {
            Show-Output
            Write-Output "${me}: exit 94: the run stopped at a line (see ..\..\Parvelion_php\log\QuillrunLog.txt); $source stays and is run again at the next start"
        }
        { $_ -in 91, 92, 93 } {
            Show-Output
            Write-Output "${me}: exit ${rc}: the installation needs mending (see README-Windows.txt, exit codes); $source stays"
        }
        96 {
            Show-Output
            Write-Output "${me}: exit 96: the journal found for $source is damaged or not trusted, nothing was done (see ..\..\Parvelion_php\log\QuillrunLog.txt); $source stays"
        }
        default {
            Show-Output
            Write-Output "${me}: exit ${rc}: $source stays"
        }
    }
    if ($rc -eq 95) { exit 0 }
    exit $rc
} finally {
    $lock.Close()
}
