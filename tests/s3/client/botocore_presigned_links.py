"""Prints the presigned links that presign_test.cpp expects: botocore's
generate_presigned_url for the published example's keys, at its time
(2013-05-24T00:00:00Z), for each method, with and without a signed content
type, in both addressing styles. Run by hand: python3 botocore_presigned_links.py"""
import datetime
from unittest import mock

import boto3
import botocore.auth
from botocore.config import Config

FROZEN = datetime.datetime(2013, 5, 24, 0, 0, 0)
KEY = "a b/ünï.pdf"
OPERATIONS = (("GET", "get_object", {}), ("PUT", "put_object", {}),
              ("PUT", "put_object", {"ContentType": "application/pdf"}),
              ("HEAD", "head_object", {}), ("DELETE", "delete_object", {}))

with mock.patch.object(botocore.auth, "get_current_datetime", return_value=FROZEN):
    for style, endpoint in (("virtual", None), ("path", "http://127.0.0.1:7480")):
        s3 = boto3.client("s3", region_name="us-east-1", endpoint_url=endpoint,
                          aws_access_key_id="AKIAIOSFODNN7EXAMPLE",
                          aws_secret_access_key="wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
                          config=Config(signature_version="s3v4", s3={"addressing_style": style}))
        for method, operation, extra in OPERATIONS:
            params = {"Bucket": "examplebucket", "Key": KEY, **extra}
            print(style, method, extra.get("ContentType", ""))
            print(s3.generate_presigned_url(operation, Params=params, ExpiresIn=3600))
