#!/usr/bin/env python3
"""Makes the release archives from a finished build:

  lumaveil-VERSION-linux-x86_64.tar.gz   the installed tree (cmake --install):
                                         bin/, share/man/, share/doc/lumaveil/
  lumaveil-VERSION-win32.zip             lumaveil.exe, README, docs and example
  lumaveil_VERSION_amd64.deb             the installed tree under /usr

each with a SHA-256 sums file (NAME.sha256, for sha256sum -c). The same build
gives the same bytes: entries sorted, owners root, every time the source's
date.

  release.py BUILD VERSION OUTPUT [--windows-tool lumaveil.exe]"""
import argparse
import datetime
import gzip
import hashlib
import io
import os
import re
import shutil
import subprocess
import tarfile
import zipfile


def files_below(root):
    """Every file and folder below root, relative, sorted."""
    found = []
    for folder, folders, files in os.walk(root):
        for name in folders + files:
            found.append(os.path.relpath(os.path.join(folder, name), root))
    return sorted(found)


def mode_of(path):
    return 0o755 if os.path.isdir(path) or os.access(path, os.X_OK) else 0o644


def fix_times_and_modes(root, date):
    for relative in files_below(root) + ["."]:
        path = os.path.join(root, relative)
        os.chmod(path, mode_of(path))
        os.utime(path, (date, date))


def write_tar_gz(output, root, top, date):
    data = io.BytesIO()
    with tarfile.open(fileobj=data, mode="w", format=tarfile.PAX_FORMAT) as tar:
        for relative in [""] + files_below(root):
            path = os.path.join(root, relative)
            info = tar.gettarinfo(path, arcname=os.path.join(top, relative).rstrip("/"))
            info.uid = info.gid = 0
            info.uname = info.gname = "root"
            info.mtime = date
            info.mode = mode_of(path)
            if info.isfile():
                with open(path, "rb") as f:
                    tar.addfile(info, f)
            else:
                tar.addfile(info)
    with open(output, "wb") as f, gzip.GzipFile(filename="", mode="wb", fileobj=f, mtime=date, compresslevel=9) as z:
        z.write(data.getvalue())


def write_zip(output, root, top, date):
    # Zip files hold local times without a zone: the source's date in UTC.
    stamp = datetime.datetime.fromtimestamp(max(date, 315532800), datetime.timezone.utc).timetuple()[:6]
    with zipfile.ZipFile(output, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for relative in files_below(root):
            path = os.path.join(root, relative)
            if os.path.isdir(path):
                continue
            info = zipfile.ZipInfo(f"{top}/{relative}", stamp)
            info.external_attr = (0o100000 | mode_of(path)) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as f:
                z.writestr(info, f.read())


def glibc_floor(program):
    """The newest glibc symbol version the program needs."""
    symbols = subprocess.run(["objdump", "-T", program], check=True, capture_output=True, text=True).stdout
    versions = {tuple(int(n) for n in v.split(".")) for v in re.findall(r"GLIBC_([0-9.]+[0-9])", symbols)}
    return ".".join(str(n) for n in max(versions))


def write_deb(output, installed, stage, version, date):
    shutil.copytree(installed, os.path.join(stage, "usr"))
    manual = os.path.join(stage, "usr", "share", "man", "man1", "lumaveil.1")
    with open(manual, "rb") as f, open(manual + ".gz", "wb") as out:
        with gzip.GzipFile(filename="", mode="wb", fileobj=out, mtime=date, compresslevel=9) as z:
            z.write(f.read())
    os.unlink(manual)
    size = sum(os.path.getsize(os.path.join(stage, p)) for p in files_below(stage)
               if os.path.isfile(os.path.join(stage, p)))
    os.makedirs(os.path.join(stage, "DEBIAN"))
    with open(os.path.join(stage, "DEBIAN", "control"), "w") as control:
        control.write(f"""Package: lumaveil
Version: {version}
Architecture: amd64
Maintainer: Lumaveil developers <lumaveil@invalid>
Installed-Size: {(size + 1023) // 1024}
Depends: libc6 (>= {glibc_floor(os.path.join(stage, "usr", "bin", "lumaveil"))}), libgcc-s1
Section: devel
Priority: optional
Description: builds and inspects self-extracting installers of Windows screensavers
 lumaveil makes an installer, one small 32-bit Windows program, from a
 screensaver and a manifest, and lists, inspects, extracts and verifies
 installers and installed screensaver files.
""")
    fix_times_and_modes(stage, date)
    environment = dict(os.environ, SOURCE_DATE_EPOCH=str(date))
    subprocess.run(["dpkg-deb", "--root-owner-group", "-Zxz", "--build", stage, output], check=True,
                   env=environment, stdout=subprocess.DEVNULL)


def make(output, write, *arguments):
    """write(output, ...) under a temporary name, which takes output's name once complete."""
    write(output + ".part", *arguments)
    os.replace(output + ".part", output)
    with open(output, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    with open(output + ".sha256", "w") as sums:
        sums.write(f"{digest}  {os.path.basename(output)}\n")


def main():
    arguments = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    arguments.add_argument("build")
    arguments.add_argument("version")
    arguments.add_argument("output")
    arguments.add_argument("--windows-tool")
    options = arguments.parse_args()
    with open(os.path.join(options.build, "source-date.txt")) as f:
        date = int(f.read().strip())

    stage = os.path.join(options.output, "stage")
    shutil.rmtree(stage, ignore_errors=True)
    os.makedirs(options.output, exist_ok=True)

    linux = f"lumaveil-{options.version}-linux-x86_64"
    installed = os.path.join(stage, linux)
    subprocess.run(["cmake", "--install", options.build, "--prefix", installed], check=True,
                   stdout=subprocess.DEVNULL)
    fix_times_and_modes(installed, date)
    make(os.path.join(options.output, linux + ".tar.gz"), write_tar_gz, installed, linux, date)
    make(os.path.join(options.output, f"lumaveil_{options.version}_amd64.deb"), write_deb, installed,
         os.path.join(stage, "deb"), options.version, date)

    if options.windows_tool:
        windows = f"lumaveil-{options.version}-win32"
        folder = os.path.join(stage, windows)
        shutil.copytree(os.path.join(installed, "share", "doc", "lumaveil"), folder)
        shutil.copy(options.windows_tool, os.path.join(folder, "lumaveil.exe"))
        fix_times_and_modes(folder, date)
        make(os.path.join(options.output, windows + ".zip"), write_zip, folder, windows, date)
    shutil.rmtree(stage)



if __name__ == "__main__":
    main()
