"""Object properties both ways: the content types of the plug-in's uploads
(one PutObject, and the initiate of a multipart upload) as boto3 reads them,
and what boto3 stores (type, metadata, storage class, encryption) as
STVN_HeadObject answers it, field by field against boto3's head_object."""
import json
import os

from crosscheck import MIB, call, empty_bucket_and_delete, expect_equal, main, pattern_bytes, unique_bucket

# File name, size, the type it must be stored with.
UPLOADS = [
    ("Invoice 2024.pdf", 2000, "application/pdf"),
    ("IMG_0001.JPG", 3000, "image/jpeg"),
    ("notes.txt", 10, "text/plain"),
    ("Contacts.fmp12", 100, "application/octet-stream"),
    ("README", 5, "application/octet-stream"),
    # Over one 5 MiB part: the type goes with the multipart initiate.
    ("clip.mp4", 5 * MIB + 1, "video/mp4"),
]


def plugin_uploads(server, fmhost, s3, bucket, workdir):
    statements = [server.sign_in()]
    for i, (name, size, _) in enumerate(UPLOADS):
        path = os.path.join(workdir, name)
        with open(path, "wb") as out:
            out.write(pattern_bytes(size, seed=i))
        statements.append(call("STVN_PostObject", bucket, "up/" + name, path))
    fmhost.run_ok(statements)
    heads = fmhost.run([server.sign_in()] + [call("STVN_HeadObject", bucket, "up/" + name, "contentType")
                                            for name, _, _ in UPLOADS])
    for (name, size, expected), ours in zip(UPLOADS, heads[1:]):
        theirs = s3.head_object(Bucket=bucket, Key="up/" + name)
        expect_equal(theirs["ContentType"], expected, f"boto3's content type of {name!r}")
        expect_equal(theirs["ContentLength"], size, f"boto3's size of {name!r}")
        expect_equal(ours, expected, f"STVN_HeadObject's content type of {name!r}")


def boto3_uploads(server, fmhost, s3, bucket):
    extra = {"Metadata": {"author": 'Ann "Q" O\'Neil \\ co', "case-id": "A-17"},
             "ContentType": "application/vnd.ms-excel", "CacheControl": "max-age=60",
             "ContentDisposition": 'attachment; filename="a.xls"'}
    if server.flavor == "moto":
        # RGW here knows one storage class and takes no encryption over http.
        extra.update(StorageClass="STANDARD_IA", ServerSideEncryption="AES256")
    s3.put_object(Bucket=bucket, Key="from boto3/sheet.xls", Body=b"sheet bytes", **extra)
    results = fmhost.run([server.sign_in(), call("STVN_HeadObject", bucket, "from boto3/sheet.xls"),
                          call("STVN_HeadObject", bucket, "from boto3/missing")])
    ours = json.loads(results[1])
    theirs = s3.head_object(Bucket=bucket, Key="from boto3/sheet.xls")
    expect_equal(ours["exists"], True, "exists")
    expect_equal(ours["size"], theirs["ContentLength"], "size")
    expect_equal(ours["etag"], theirs["ETag"], "etag")
    expect_equal(ours["contentType"], theirs["ContentType"], "content type")
    expect_equal(ours["lastModified"], theirs["LastModified"].strftime("%Y-%m-%dT%H:%M:%SZ"), "last modified")
    expect_equal(ours["storageClass"], theirs.get("StorageClass", "STANDARD"), "storage class")
    expect_equal(ours["serverSideEncryption"], theirs.get("ServerSideEncryption", ""), "encryption")
    expect_equal(ours["metadata"], theirs["Metadata"], "metadata")
    expect_equal(theirs["Metadata"], extra["Metadata"], "boto3's own metadata")
    if server.flavor == "moto":
        expect_equal(ours["storageClass"], "STANDARD_IA", "storage class sent")
        expect_equal(ours["serverSideEncryption"], "AES256", "encryption sent")
    expect_equal(json.loads(results[2]), {"exists": False}, "a missing key")


def check(server, fmhost, workdir):
    s3 = server.boto3()
    bucket = unique_bucket("stv-props")
    s3.create_bucket(Bucket=bucket)
    try:
        plugin_uploads(server, fmhost, s3, bucket, workdir)
        boto3_uploads(server, fmhost, s3, bucket)
    finally:
        empty_bucket_and_delete(s3, bucket)


if __name__ == "__main__":
    main(check)
