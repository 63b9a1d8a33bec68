#version 110
uniform samplerCube envCubeMap;
void main()
{
    gl_FragColor = vec4(textureCube(envCubeMap, gl_TexCoord[0].xyz).rgb, 1.0);
}
